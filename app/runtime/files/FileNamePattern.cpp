#include "app/runtime/files/FileNamePattern.h"

#include "app/runtime/files/Paths.h"

#include <algorithm>

namespace rt {

FileNamePattern::FileNamePattern(const QString& pattern)
{
    for (const QString& text : pattern.split(QLatin1Char(';'))) {
        const QString mask = text.trimmed();
        if (mask.isEmpty())
            continue;
        const QString tail = mask.mid(1);
        if (mask.startsWith(QLatin1Char('*')) && !tail.contains(QLatin1Char('*')) && !tail.contains(QLatin1Char('?'))) {
            masks_.push_back({true, tail, QRegularExpression()});
            continue;
        }
        // Only "*" and "?" are wildcards: "[" stands for itself.
        QString literal = mask;
        literal.replace(QLatin1Char('['), QStringLiteral("[[]"));
        masks_.push_back({false, QString(),
                          QRegularExpression(QRegularExpression::wildcardToRegularExpression(literal),
                                             QRegularExpression::CaseInsensitiveOption)});
    }
}

bool FileNamePattern::Matches(const QString& name) const
{
    return std::any_of(masks_.begin(), masks_.end(), [&name](const Mask& mask) {
        if (mask.isSuffix)
            return name.endsWith(mask.suffix, Qt::CaseInsensitive);
        // Regular expressions take only well-formed text: each byte of a name that is not UTF-8
        // counts as the one character it is shown as.
        return mask.wildcard.match(DisplayName(name)).hasMatch();
    });
}

} // namespace rt
