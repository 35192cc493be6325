#pragma once

#include <QRegularExpression>
#include <QString>
#include <vector>

namespace rt {

// A file list's pattern: masks separated by ";" ("*.jpg;*.jpeg"), each matched against the whole
// name without regard to case, "*" standing for any run of characters and "?" for one character.
class FileNamePattern
{
public:
    explicit FileNamePattern(const QString& pattern);
    bool Matches(const QString& name) const;

private:
    struct Mask
    {
        // "*.jpg" is a plain suffix: compared as one, a large folder lists in two thirds of the time
        // a regular expression takes.
        bool isSuffix;
        QString suffix;
        QRegularExpression wildcard;
    };

    std::vector<Mask> masks_;
};

} // namespace rt
