#!/usr/bin/env bash
# Draws the program's own pictures (syspic/), the sample folder (samplephoto/) and the
# desktop icons (desktop/icons/) with ImageMagick. Run from the repository root: bash tools/draw_pictures.sh
# Every output is overwritten; running it twice gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v convert >/dev/null || { echo "draw_pictures: ImageMagick's convert is needed" >&2; exit 1; }

# Nothing here is random; one thread keeps blurs and colour reduction the same from run to run.
export MAGICK_THREAD_LIMIT=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A Noto CJK file holds several faces and convert takes the first (Japanese) one
# unless told otherwise; these names select the Simplified Chinese face (index 2).
NOTO=/usr/share/fonts/opentype/noto
for f in NotoSansCJK-Bold NotoSansCJK-Regular NotoSerifCJK-Bold NotoSerifCJK-Regular; do
  [ -r "$NOTO/$f.ttc" ] || { echo "draw_pictures: $NOTO/$f.ttc is missing (fonts-noto-cjk)" >&2; exit 1; }
done
cat >"$work/type.xml" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<typemap>
  <type name="SansSC-Bold" family="SansSC" glyphs="$NOTO/NotoSansCJK-Bold.ttc" face="2"/>
  <type name="SansSC" family="SansSC" glyphs="$NOTO/NotoSansCJK-Regular.ttc" face="2"/>
  <type name="SerifSC-Bold" family="SerifSC" glyphs="$NOTO/NotoSerifCJK-Bold.ttc" face="2"/>
  <type name="SerifSC" family="SerifSC" glyphs="$NOTO/NotoSerifCJK-Regular.ttc" face="2"/>
</typemap>
EOF
export MAGICK_CONFIGURE_PATH="$work${MAGICK_CONFIGURE_PATH:+:$MAGICK_CONFIGURE_PATH}"

mkdir -p syspic samplephoto desktop/icons

# Points given as fractions of a W x H picture, turned into pixels: pts W H "x,y x,y ..."
pts() {
  awk -v w="$1" -v h="$2" -v s="$3" 'BEGIN {
    n = split(s, a, " ")
    for (i = 1; i <= n; i++) { split(a[i], p, ","); printf "%s%.1f,%.1f", (i > 1 ? " " : ""), p[1] * w, p[2] * h }
  }'
}

# A circle by centre and radius, all as fractions (the radius of the shorter side).
circ() {
  awk -v w="$1" -v h="$2" -v x="$3" -v y="$4" -v r="$5" 'BEGIN {
    m = (w < h ? w : h); printf "circle %.1f,%.1f %.1f,%.1f", x * w, y * h, x * w + r * m, y * h
  }'
}

# A closed hill line across a W x H picture: base and amplitude are fractions of H,
# the shape comes from three sines whose phases depend on k.
ridge() {
  awk -v w="$1" -v h="$2" -v base="$3" -v amp="$4" -v k="$5" 'BEGIN {
    printf "polygon 0,%d", h
    for (i = 0; i <= 64; i++) {
      x = w * i / 64; t = i / 64
      y = base + amp * (0.55 * sin(6.3 * t * 1.3 + k) + 0.3 * sin(6.3 * t * 3.1 + 2 * k) + 0.15 * sin(6.3 * t * 7.7 + 3 * k))
      printf " %.1f,%.1f", x, y * h
    }
    printf " %d,%d", w, h
  }'
}

# Scattered stars in the upper part of a picture, from a small fixed generator.
stars() {
  awk -v w="$1" -v h="$2" -v n="$3" 'BEGIN {
    s = 12345
    for (i = 0; i < n; i++) {
      # the low bits of this generator repeat quickly, so only the high ones are used
      s = (s * 1103515245 + 12345) % 2147483648; x = int(s / 65536) % w
      s = (s * 1103515245 + 12345) % 2147483648; y = int(s / 65536) % h
      s = (s * 1103515245 + 12345) % 2147483648; r = (int(s / 65536) % 10 < 2) ? 1.2 : 0.6
      printf "circle %d,%d %.1f,%d ", x, y, x + r, y
    }
  }'
}

# The program's motif, a framed landscape (sky, sun, two ridges), on a transparent
# square of S pixels. Drawn four times larger and reduced, so small sizes stay clean.
motif() {
  local out=$1 s=$2 big=$(($2 * 4))
  local w=$((big * 78 / 100)) h=$((big * 62 / 100))
  convert -size "${w}x${h}" gradient:'#6fb4d8'-'#e6f3ef' \
    -fill '#f6c453' -draw "$(circ $w $h 0.70 0.30 0.15)" \
    -fill '#8fb9a8' -draw "polygon $(pts $w $h '0,1 0,0.62 0.22,0.40 0.42,0.66 0.62,0.46 1,0.78 1,1')" \
    -fill '#3f7f6e' -draw "polygon $(pts $w $h '0,1 0,0.86 0.30,0.56 0.58,0.92 0.78,0.70 1,0.90 1,1')" \
    "$work/motif_in.png"
  local b=$((big * 9 / 100)) r=$((big * 10 / 100))
  local fw=$((w + 2 * b)) fh=$((h + 2 * b))
  local x0=$(((big - fw) / 2)) y0=$(((big - fh) / 2))
  convert -size "${big}x${big}" xc:none \
    -fill '#2f4858' -draw "roundrectangle $x0,$y0 $((x0 + fw - 1)),$((y0 + fh - 1)) $r,$r" \
    "$work/motif_in.png" -geometry "+$((x0 + b))+$((y0 + b))" -composite \
    -fill none -stroke '#f3ead7' -strokewidth $((big / 60 + 1)) \
    -draw "rectangle $((x0 + b)),$((y0 + b)) $((x0 + b + w - 1)),$((y0 + b + h - 1))" \
    -filter Lanczos -resize "${s}x${s}" "$out"
}

# The same motif as scalable vector graphics, for desktops that draw icons at any size.
motif_svg() {
  awk 'function pt(fx, fy) { return sprintf("%.2f,%.2f", X + fx * w, Y + fy * h) }
  BEGIN {
    s = 256; w = s * 0.78; h = s * 0.62; b = s * 0.09; r = s * 0.10
    fw = w + 2 * b; fh = h + 2 * b; x0 = (s - fw) / 2; y0 = (s - fh) / 2; X = x0 + b; Y = y0 + b
    m = (w < h ? w : h)
    printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\">\n", s, s, s, s
    printf "  <defs><linearGradient id=\"sky\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
    printf "<stop offset=\"0\" stop-color=\"#6fb4d8\"/><stop offset=\"1\" stop-color=\"#e6f3ef\"/></linearGradient></defs>\n"
    printf "  <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" rx=\"%.2f\" fill=\"#2f4858\"/>\n", x0, y0, fw, fh, r
    printf "  <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"url(#sky)\"/>\n", X, Y, w, h
    printf "  <circle cx=\"%.2f\" cy=\"%.2f\" r=\"%.2f\" fill=\"#f6c453\"/>\n", X + 0.70 * w, Y + 0.30 * h, 0.15 * m
    printf "  <polygon fill=\"#8fb9a8\" points=\"%s %s %s %s %s %s %s\"/>\n", pt(0, 1), pt(0, 0.62), pt(0.22, 0.40), pt(0.42, 0.66), pt(0.62, 0.46), pt(1, 0.78), pt(1, 1)
    printf "  <polygon fill=\"#3f7f6e\" points=\"%s %s %s %s %s %s %s\"/>\n", pt(0, 1), pt(0, 0.86), pt(0.30, 0.56), pt(0.58, 0.92), pt(0.78, 0.70), pt(1, 0.90), pt(1, 1)
    printf "  <rect x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"none\" stroke=\"#f3ead7\" stroke-width=\"%.2f\"/>\n", X, Y, w, h, s / 60 + 0.25
    print "</svg>"
  }' >"$1"
}

jpeg() { convert "$1" -strip -background white -alpha remove -alpha off -sampling-factor 2x2 -quality "${3:-90}" "JPG:$2"; }

# ---------------------------------------------------------------- syspic

# Window icon: the motif at each size the window system asks for.
for s in 16 32 48; do motif "$work/icon$s.png" "$s"; done
convert "$work/icon16.png" "$work/icon32.png" "$work/icon48.png" -strip ICO:syspic/TavrelPIC.ico

# Desktop icons in the hicolor theme: the same motif at every size a menu or a software centre asks for.
for s in 16 24 32 48 64 128 256; do
  mkdir -p "desktop/icons/hicolor/${s}x${s}/apps"
  motif "$work/app$s.png" "$s"
  convert "$work/app$s.png" -strip -define png:exclude-chunks=date,time PNG32:"desktop/icons/hicolor/${s}x${s}/apps/org.tavrel.tavrelpic.png"
done
mkdir -p desktop/icons/hicolor/scalable/apps
motif_svg desktop/icons/hicolor/scalable/apps/org.tavrel.tavrelpic.svg

# Splash: two prints on a calm blue ground, title and version under them.
convert -size 640x480 gradient:'#15304a'-'#3d7a88' \
  \( -size 640x480 radial-gradient:'#ffffff'-'#000000' -evaluate multiply 0.18 \) -compose screen -composite \
  "$work/splash_bg.png"
convert -size 224x168 gradient:'#6fb4d8'-'#f4e6cf' \
  -fill '#f7cf6a' -draw "$(circ 224 168 0.68 0.34 0.13)" \
  -fill '#9bb8b0' -draw "polygon $(pts 224 168 '0,1 0,0.58 0.2,0.38 0.44,0.64 0.64,0.44 1,0.74 1,1')" \
  -fill '#4e8a74' -draw "polygon $(pts 224 168 '0,1 0,0.84 0.28,0.58 0.56,0.90 0.8,0.68 1,0.86 1,1')" \
  -fill '#cfe6e9' -draw "polygon $(pts 224 168 '0,1 0.2,0.93 0.6,0.96 1,0.92 1,1')" \
  "$work/splash_scene.png"
convert -size 224x168 gradient:'#c7d3da'-'#e9e2d2' \
  -fill '#b8c7ce' -draw "$(circ 224 168 0.3 0.4 0.16)" "$work/splash_back.png"
photo_print() { # photo, angle, output: a white-bordered print with a soft shadow
  convert "$1" -bordercolor '#fbf8f1' -border 10 -gravity south -background '#fbf8f1' -splice 0x24 \
    -background none -rotate "$2" \
    \( +clone -background '#000000' -shadow 55x6+5+7 \) +swap -background none -layers merge +repage "$3"
}
photo_print "$work/splash_back.png" 7 "$work/print_back.png"
photo_print "$work/splash_scene.png" -4 "$work/print_front.png"
convert "$work/splash_bg.png" \
  "$work/print_back.png" -gravity north -geometry +38+34 -composite \
  "$work/print_front.png" -gravity north -geometry -22+40 -composite \
  -gravity north -font SansSC-Bold -pointsize 48 \
  -fill '#0b1a2888' -annotate +2+314 'Tavrel图像浏览器' \
  -fill '#fbf8f1' -annotate +0+311 'Tavrel图像浏览器' \
  -fill '#f3c969' -stroke '#f3c969' -strokewidth 2 -draw 'line 196,414 258,414 line 382,414 444,414' \
  -stroke none -font SansSC-Bold -pointsize 36 -annotate +0+388 'V3.0' \
  "$work/splash.png"
jpeg "$work/splash.png" syspic/tavrelPIC.jpg 92

# Logo: the motif over the name, on paper white.
motif "$work/logo_motif.png" 200
convert -size 340x280 xc:'#f7f4ee' \
  "$work/logo_motif.png" -gravity north -geometry +0-14 -composite \
  -font SansSC-Bold -pointsize 66 -fill '#2f4858' -annotate +0+178 'Tavrel' \
  -filter Lanczos -resize 85x70 "$work/logo.png"
jpeg "$work/logo.png" syspic/logo.jpg 95

# About: the motif, name, version and author.
motif "$work/about_motif.png" 112
convert -size 283x283 gradient:'#f7f3ea'-'#dce8ec' \
  "$work/about_motif.png" -gravity north -geometry +0+10 -composite \
  -font SansSC-Bold -pointsize 25 -fill '#2f4858' -annotate +0+124 'Tavrel图像浏览器' \
  -font SansSC -pointsize 19 -fill '#a8742a' -annotate +0+164 'V3.0' \
  -stroke '#9fb3ba' -strokewidth 1 -draw 'line 66,206 217,206' -stroke none \
  -font SerifSC -pointsize 19 -fill '#34434a' -annotate +0+222 '作者：Quessel' \
  "$work/about.png"
jpeg "$work/about.png" syspic/about.jpg 93

# ---------------------------------------------------------------- samplephoto

rm -f samplephoto/tavrel*

# tavrel1.gif: sunset over the sea, a sailing boat, 256 colours.
convert -size 480x230 gradient:'#2e1f58'-'#f79d55' \
  \( -size 480x230 xc:none -fill '#ffd98c' -draw 'circle 240,230 240,140' -blur 0x18 \) -composite \
  -fill '#ffe3a0' -draw 'circle 240,230 240,172' \
  -fill '#e07b6acc' -draw 'ellipse 110,92 90,7 0,360 ellipse 360,62 120,6 0,360 ellipse 330,150 70,5 0,360' \
  "$work/gif_sky.png"
convert -size 480x130 gradient:'#c8684f'-'#1c2346' \
  -fill '#ffd38acc' -draw 'rectangle 196,4 284,7 rectangle 206,16 274,19 rectangle 214,30 266,33 rectangle 222,46 258,49 rectangle 228,64 252,67 rectangle 234,84 246,87' \
  -fill '#f5a86a88' -draw 'rectangle 40,22 120,24 rectangle 330,40 430,42 rectangle 70,70 170,72 rectangle 300,96 420,98' \
  "$work/gif_sea.png"
convert "$work/gif_sky.png" "$work/gif_sea.png" -append \
  -fill '#1b1430' -draw 'polygon 70,262 150,262 138,274 82,274' \
  -draw 'polygon 110,258 110,178 150,256' -draw 'polygon 106,258 106,196 78,256' \
  -fill none -stroke '#1b1430' -strokewidth 2 \
  -draw 'polyline 330,70 338,76 346,70 polyline 352,88 358,93 364,88 polyline 300,98 306,103 312,98' \
  -dither FloydSteinberg -colors 256 -strip GIF:samplephoto/tavrel1.gif

# tavrel2.jpg: a mountain lake on a clear day, mirrored in the water.
convert -size 800x330 gradient:'#3b8bd4'-'#d7ecf6' \
  \( -size 800x330 xc:none -fill '#ffffffdd' \
     -draw 'ellipse 160,70 70,20 0,360 ellipse 215,60 50,26 0,360 ellipse 110,78 40,14 0,360' \
     -draw 'ellipse 560,110 90,16 0,360 ellipse 610,98 50,20 0,360' -blur 0x6 \) -composite \
  -fill '#8aa0c0' -draw 'polygon 0,330 0,220 90,170 170,120 230,160 300,90 370,150 440,130 520,60 600,140 680,110 800,190 800,330' \
  -fill '#f4f7fb' -draw 'polygon 170,120 150,134 172,140 190,132 202,142 210,146' \
  -draw 'polygon 300,90 278,112 296,108 310,122 322,110 334,118' \
  -draw 'polygon 520,60 492,92 512,88 526,102 540,88 558,98' \
  -fill '#5d7a70' -draw 'polygon 0,330 0,250 120,230 220,270 340,220 470,262 560,226 680,250 800,230 800,330' \
  -fill '#2f5a3e' -draw "$(awk 'BEGIN { for (x = 4; x < 800; x += 15) { h = 18 + (x * 37 % 23); printf "polygon %d,330 %d,%d %d,330 ", x - 8, x, 330 - h, x + 8 } }')" \
  "$work/lake_top.png"
convert "$work/lake_top.png" -flip -modulate 82,90 -fill '#1f5d85' -colorize 28 -motion-blur 0x6+0 \
  -fill '#ffffff55' -draw 'rectangle 120,40 260,41 rectangle 420,90 600,91 rectangle 60,150 200,151 rectangle 500,200 700,201' \
  "$work/lake_bottom.png"
convert "$work/lake_top.png" \( "$work/lake_bottom.png" -crop 800x270+0+0 +repage \) -append \
  -fill '#5f9440' -draw 'polygon 0,600 0,520 90,500 200,528 300,560 380,600' \
  -fill '#7db356' -draw 'polygon 0,600 0,556 120,540 240,570 300,600' \
  -fill '#f2f0e6' -draw 'circle 40,560 43,560 circle 78,548 81,548 circle 130,566 133,566 circle 180,580 183,580' \
  -fill '#f2c94c' -draw 'circle 60,576 63,576 circle 104,560 107,560 circle 156,586 159,586 circle 220,590 223,590' \
  "$work/lake.png"
jpeg "$work/lake.png" samplephoto/tavrel2.jpg 88

# tavrel3.bmp: a village under the moon, 24-bit.
convert -size 320x240 gradient:'#0a0f2e'-'#34467c' \
  -fill '#ffffff' -draw "$(stars 320 150 70)" \
  \( -size 320x240 xc:none -fill '#f3efd2' -draw 'circle 252,52 252,22' -blur 0x10 \) -composite \
  -fill '#f6f1d6' -draw 'circle 252,52 252,32' \
  -fill '#e6e0c0' -draw 'circle 246,46 249,46 circle 258,58 262,58' \
  -fill '#1e2850' -draw "$(ridge 320 240 0.68 0.06 1.0)" \
  -fill '#141a36' -draw "$(ridge 320 240 0.80 0.04 2.5)" \
  -fill '#2b3150' -draw 'rectangle 60,168 100,200 rectangle 120,176 150,204 rectangle 200,164 246,198' \
  -fill '#3b2f3f' -draw 'polygon 54,168 80,148 106,168 polygon 115,176 135,160 155,176 polygon 194,164 223,142 252,164' \
  -fill '#ffd36b' -draw 'rectangle 68,178 76,186 rectangle 86,178 94,186 rectangle 130,184 138,192 rectangle 210,174 218,182 rectangle 228,174 236,182' \
  -fill '#0d1128' -draw 'rectangle 0,214 320,240' \
  -type TrueColor -strip BMP3:samplephoto/tavrel3.bmp

# tavrel4.jpeg: a lighthouse on a cliff, portrait shaped.
convert -size 540x470 gradient:'#8fcbec'-'#fde6c6' \
  -fill '#ffffffcc' -draw 'ellipse 110,120 80,16 0,360 ellipse 150,108 46,18 0,360 ellipse 440,130 64,12 0,360' \
  "$work/light_sky.png"
convert -size 540x250 gradient:'#3a8db3'-'#163f5e' \
  -fill '#ffffff99' -draw 'rectangle 40,30 110,32 rectangle 200,60 300,62 rectangle 70,110 190,113 rectangle 20,180 160,183 rectangle 250,150 340,153' \
  "$work/light_sea.png"
convert "$work/light_sky.png" "$work/light_sea.png" -append \
  -fill '#fff4b855' -draw 'polygon 392,232 0,170 0,262' \
  -fill '#6d5a48' -draw 'polygon 540,720 540,400 470,392 400,404 350,430 318,480 300,560 272,620 250,720' \
  -fill '#564536' -draw 'polygon 540,720 540,470 460,500 400,560 360,640 330,720' \
  -fill '#6e9c45' -draw 'polygon 540,404 540,392 470,380 400,392 350,418 348,432 402,410 470,402' \
  -fill '#f5f2ea' -draw 'polygon 372,402 380,256 404,256 412,402' \
  -fill '#c8423b' -draw 'polygon 377,320 378,300 406,300 407,320 polygon 374,372 375,350 409,350 410,372' \
  -fill '#2d3440' -draw 'rectangle 374,250 410,256' \
  -fill '#ffe27a' -draw 'rectangle 380,226 404,250' \
  -fill '#2d3440' -draw 'rectangle 378,222 406,226 rectangle 378,226 381,250 rectangle 403,226 406,250' \
  -fill '#c8423b' -draw 'polygon 374,222 392,200 410,222' \
  -fill none -stroke '#3b3b4a' -strokewidth 2 \
  -draw 'polyline 120,300 130,308 140,300 polyline 170,270 178,276 186,270 polyline 240,320 247,325 254,320' \
  "$work/light.png"
jpeg "$work/light.png" samplephoto/tavrel4.jpeg 88

# tavrel5.pcx: desert dunes in flat colours, 24-bit with run-length coding.
convert -size 480x360 xc:'#f6c98c' \
  -fill '#f2b77a' -draw 'rectangle 0,0 480,40' -fill '#f5bf82' -draw 'rectangle 0,40 480,80' \
  -fill '#f8d296' -draw 'rectangle 0,150 480,190' -fill '#fadca4' -draw 'rectangle 0,190 480,220' \
  -fill '#fff2c6' -draw 'circle 330,150 330,100' \
  -fill '#cf9a68' -draw 'polygon 356,250 372,196 380,190 436,190 444,196 458,250' \
  -fill '#d99553' -draw 'path "M 0,240 Q 120,170 260,230 T 480,210 L 480,360 L 0,360 Z"' \
  -fill '#c27a3b' -draw 'path "M 0,300 Q 90,240 210,280 T 480,270 L 480,360 L 0,360 Z"' \
  -fill '#a45e2a' -draw 'path "M 0,340 Q 150,300 300,336 T 480,330 L 480,360 L 0,360 Z"' \
  -fill '#3f7c4a' -draw 'roundrectangle 92,200 106,300 7,7 roundrectangle 70,228 82,262 6,6 roundrectangle 116,216 128,256 6,6' \
  -draw 'rectangle 76,256 96,264 rectangle 102,248 122,256' \
  -type TrueColor -strip PCX:samplephoto/tavrel5.pcx

# tavrel6.ico: a sunflower on a clear ground, at 48 and 32 pixels.
convert -size 384x384 xc:none \
  -fill '#4f8f3a' -draw 'rectangle 184,200 200,384' \
  -draw 'ellipse 250,300 58,22 -30,210' -draw 'ellipse 134,320 52,20 -30,210' \
  -fill '#f5c02a' -stroke '#d99a16' -strokewidth 3 \
  -draw "$(awk 'BEGIN { for (a = 0; a < 360; a += 30) { r = a * 3.14159265 / 180; printf "ellipse %.1f,%.1f 40,22 0,360 ", 192 + 96 * cos(r), 150 + 96 * sin(r) } }')" \
  -stroke none -fill '#6b3f1f' -draw 'circle 192,150 192,88' \
  -fill '#8a5a2b' -draw "$(awk 'BEGIN { for (a = 0; a < 360; a += 40) { r = a * 3.14159265 / 180; printf "circle %.1f,%.1f %.1f,%.1f ", 192 + 34 * cos(r), 150 + 34 * sin(r), 198 + 34 * cos(r), 150 + 34 * sin(r) } }')" \
  "$work/flower.png"
convert "$work/flower.png" -filter Lanczos \( -clone 0 -resize 48x48 \) \( -clone 0 -resize 32x32 \) -delete 0 \
  -strip ICO:samplephoto/tavrel6.ico

# tavrel10.jpg: an autumn valley, layered hills and a river, 1600 x 1200.
convert -size 1600x1200 gradient:'#86aed6'-'#f8dcb0' \
  \( -size 1600x1200 xc:none -fill '#fff0c8' -draw 'circle 1120,470 1120,300' -blur 0x60 \) -composite \
  -fill '#fff6da' -draw 'circle 1120,470 1120,400' \
  -fill '#b7a8c8' -draw "$(ridge 1600 1200 0.44 0.07 0.3)" \
  -fill '#9f8fb2' -draw "$(ridge 1600 1200 0.52 0.06 1.7)" \
  -fill '#c98f6a' -draw "$(ridge 1600 1200 0.61 0.06 3.1)" \
  -fill '#b0683f' -draw "$(ridge 1600 1200 0.70 0.05 4.4)" \
  -fill '#8a4628' -draw "$(ridge 1600 1200 0.80 0.05 5.2)" \
  -fill '#6a2a18' -draw 'rectangle 0,1150 1600,1200' \
  -fill '#9cc3d8' -draw 'path "M 900,1200 C 880,1080 760,1020 820,960 C 860,920 980,900 1000,880 L 1012,880 C 1000,906 900,940 880,980 C 850,1040 1000,1100 1060,1200 Z"' \
  -fill '#5e2f1c' -draw "$(awk 'BEGIN { for (x = 10; x < 1600; x += 34) { if (x > 780 && x < 1080) continue; b = 1130 + 40 * sin(x / 97); h = 60 + (x * 53 % 47); printf "polygon %d,%d %d,%d %d,%d ", x - 16, b, x, b - h, x + 16, b } }')" \
  "$work/valley.png"
jpeg "$work/valley.png" samplephoto/tavrel10.jpg 86

echo "draw_pictures: syspic/, samplephoto/ and desktop/icons/ drawn"
