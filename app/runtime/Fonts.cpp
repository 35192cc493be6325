/*
 * Builds fonts from one ordered family list: Qt prefers the earlier names and falls back to later
 * ones, so the order of the list decides the look.
 */
#include "app/runtime/Fonts.h"

#include <QStringList>

namespace rt {
namespace {

const QStringList SongFamilies = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                                  QStringLiteral("Noto Serif CJK"), QStringLiteral("Noto Sans CJK SC")};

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
    return SongFont(9);
}

} // namespace rt
