#include "app/runtime/controls/Fonts.h"

#include <QStringList>

namespace rt {
namespace {

// After Noto's, the lighter Song (Ming) faces that the package accepts in its place.
const QStringList SongFamilies = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                  QStringLiteral("Noto Serif CJK"), QStringLiteral("AR PL UMing CN"),
                                  QStringLiteral("AR PL SungtiL GB"), QStringLiteral("Noto Sans CJK SC")};

} // namespace

QFont SongFont(double pointSize)
{
    QFont font;
    font.setFamilies(SongFamilies);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

QFont DefaultUiFont()
{
    // The old Song face had narrow Latin letters, which the captions were sized for; the CJK Song
    // faces' are wide. Latin letters come from a narrow face that holds no Chinese, so Chinese
    // still falls through to the Song face.
    QFont font = SongFont(9);
    font.setFamilies(QStringList{QStringLiteral("Liberation Sans Narrow")} + SongFamilies);
    return font;
}

} // namespace rt
