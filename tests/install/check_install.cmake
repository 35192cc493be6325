# cmake -DBUILD_DIR=... -DPREFIX=... -DPLUGIN_DIR=... -DPCXCHECK=... -DSAMPLE_PCX=...
#       (tools: -DDESKTOP_FILE_VALIDATE= -DAPPSTREAMCLI= -DMAN= -DREADELF=) -P check_install.cmake
set(_failures)
# expect(message condition...): notes the message when the condition does not hold.
macro(expect message)
  if(NOT (${ARGN}))
    list(APPEND _failures "${message}")
  endif()
endmacro()

function(run_tool output)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _err)
  set(${output} "${_rc}|${_out}${_err}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX})
run_tool(_install ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --strip)
if(NOT _install MATCHES "^0[|]")
  message(FATAL_ERROR "install failed: ${_install}")
endif()

set(_id org.tavrel.tavrelpic)
set(_app ${PREFIX}/lib/tavrelpic)
set(_plugin ${PREFIX}/${PLUGIN_DIR}/imageformats/libqpcx.so)
foreach(_file ${_app}/tavrelpic ${_app}/syspic/TavrelPIC.ico ${_app}/syspic/tavrelPIC.jpg ${_app}/syspic/logo.jpg
              ${_app}/syspic/about.jpg ${_app}/samplephoto/tavrel1.gif ${_plugin}
              ${PREFIX}/share/applications/${_id}.desktop ${PREFIX}/share/metainfo/${_id}.metainfo.xml
              ${PREFIX}/share/man/man1/tavrelpic.1.gz ${PREFIX}/share/man/zh_CN/man1/tavrelpic.1.gz
              ${PREFIX}/share/doc/tavrelpic/copyright)
  expect("missing: ${_file}" EXISTS ${_file})
endforeach()

# The command is a relative link to the executable, recorded with everything else.
set(_link ${PREFIX}/bin/tavrelpic)
expect("bin/tavrelpic is not a link" IS_SYMLINK ${_link})
file(READ_SYMLINK ${_link} _target)
expect("bin/tavrelpic points to '${_target}'" _target STREQUAL "../lib/tavrelpic/tavrelpic")
file(STRINGS ${BUILD_DIR}/install_manifest.txt _manifest)
foreach(_recorded ${_link} ${_plugin} ${_app}/tavrelpic ${PREFIX}/share/applications/${_id}.desktop)
  list(FIND _manifest ${_recorded} _at)
  expect("install_manifest.txt lacks ${_recorded}" _at GREATER -1)
endforeach()

# Each icon holds the motif at the size of its folder: the PNG header's width and height.
foreach(_size 16 24 32 48 64 128 256)
  set(_icon ${PREFIX}/share/icons/hicolor/${_size}x${_size}/apps/${_id}.png)
  if(EXISTS ${_icon})
    file(READ ${_icon} _ihdr OFFSET 16 LIMIT 8 HEX)
    string(SUBSTRING ${_ihdr} 0 8 _wh)
    string(SUBSTRING ${_ihdr} 8 8 _hh)
    math(EXPR _w "0x${_wh}")
    math(EXPR _h "0x${_hh}")
    expect("icon ${_size}: ${_w} x ${_h}" _w EQUAL ${_size} AND _h EQUAL ${_size})
  else()
    list(APPEND _failures "missing icon ${_icon}")
  endif()
endforeach()

set(_svg ${PREFIX}/share/icons/hicolor/scalable/apps/${_id}.svg)
if(EXISTS ${_svg})
  file(READ ${_svg} _svg_text)
  expect("scalable icon is not SVG" _svg_text MATCHES "^<svg [^>]*viewBox=\"0 0 256 256\"")
else()
  list(APPEND _failures "missing icon ${_svg}")
endif()

# The entry starts the installed command, which takes no arguments.
file(STRINGS ${PREFIX}/share/applications/${_id}.desktop _exec REGEX "^Exec=")
expect("desktop entry: ${_exec}" _exec STREQUAL "Exec=tavrelpic")
file(STRINGS ${PREFIX}/share/applications/${_id}.desktop _icon_key REGEX "^Icon=")
expect("desktop entry: ${_icon_key}" _icon_key STREQUAL "Icon=${_id}")

run_tool(_desktop ${DESKTOP_FILE_VALIDATE} ${PREFIX}/share/applications/${_id}.desktop)
expect("desktop-file-validate: ${_desktop}" _desktop STREQUAL "0|")
run_tool(_metainfo ${APPSTREAMCLI} validate --no-net --pedantic ${PREFIX}/share/metainfo/${_id}.metainfo.xml)
expect("appstreamcli: ${_metainfo}" _metainfo MATCHES "^0[|]")
set(ENV{LC_ALL} C.UTF-8)
set(ENV{MANWIDTH} 80)
foreach(_page man1 zh_CN/man1)
  run_tool(_man ${MAN} --warnings -E UTF-8 -l -Tutf8 -Z ${PREFIX}/share/man/${_page}/tavrelpic.1.gz)
  expect("man page ${_page}: ${_man}" _man MATCHES "^0[|]" AND NOT _man MATCHES "warning")
endforeach()
# Each page, as man finds it for its language, names the keys that work and the colour management.
set(ENV{MANPATH} ${PREFIX}/share/man)
foreach(_language_heading "en|KEYS" "zh_CN|按键")
  string(REPLACE "|" ";" _language_heading ${_language_heading})
  list(GET _language_heading 0 _language)
  list(GET _language_heading 1 _heading)
  run_tool(_page ${MAN} -L ${_language} -E UTF-8 tavrelpic)
  expect("man -L ${_language} tavrelpic: ${_page}" _page MATCHES "^0[|]" AND _page MATCHES "\n${_heading}\n")
  foreach(_named Tab Enter Space Esc Alt[+]X Alt[+]F4 ICC _ICC_PROFILE sRGB)
    expect("man -L ${_language} tavrelpic names no ${_named}" _page MATCHES "${_named}")
  endforeach()
endforeach()

# --strip leaves no symbol table in the executable or the plugin.
foreach(_binary ${_app}/tavrelpic ${_plugin})
  run_tool(_sections ${READELF} -S -W ${_binary})
  expect("not stripped: ${_binary}" _sections MATCHES "^0[|]" AND NOT _sections MATCHES "[.]symtab")
endforeach()

# Under a prefix of its own the plugin serves other Qt programs once QT_PLUGIN_PATH names it; Qt's
# own folder is left out, where an installed package's copy would answer in its place.
set(ENV{QT_PLUGIN_PATH} ${PREFIX}/${PLUGIN_DIR})
run_tool(_pcx ${PCXCHECK} --only-qt-plugin-path ${SAMPLE_PCX} 480 360 10 10 f2b77a)
expect("PCX through the installed plugin: ${_pcx}" _pcx MATCHES "^0[|]")

if(_failures)
  list(JOIN _failures "\n  " _text)
  message(FATAL_ERROR "install check failed:\n  ${_text}")
endif()
message(STATUS "installed under ${PREFIX}: viewer, link, plugin, menu entry, icons, metadata, manual page")
