/*
 * Measures how far two pictures differ in colour and provides a reference picture to measure
 * against. Compare takes both pictures through one transform into Lab and reduces the per-pixel
 * differences to a mean and a 99th percentile. ConvertedByJpgicc runs the external jpgicc program
 * and hands back its result, or a null image if that fails.
 */
#pragma once

#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <lcms2.h>
#include <vector>

namespace colourtest {

// CIEDE2000 differences between two pictures of one size, both read as sRGB.
struct Difference
{
    double mean = 0;
    double percentile99 = 0;
    QString text() const { return QStringLiteral("mean %1, 99th percentile %2").arg(mean).arg(percentile99); }
};

inline Difference Compare(const QImage& a, const QImage& b)
{
    // Three packed bytes per pixel are what TYPE_RGB_8 expects below.
    const QImage first = a.convertToFormat(QImage::Format_RGB888);
    const QImage second = b.convertToFormat(QImage::Format_RGB888);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<double> differences;
    // Works row by row because QImage may pad its rows. The first picture's size governs both, so
    // the second must not be smaller.
    for (int y = 0; y < first.height(); ++y) {
        std::vector<cmsCIELab> one(first.width()), two(first.width());
        cmsDoTransform(toLab, first.constScanLine(y), one.data(), cmsUInt32Number(first.width()));
        cmsDoTransform(toLab, second.constScanLine(y), two.data(), cmsUInt32Number(first.width()));
        for (int x = 0; x < first.width(); ++x)
            differences.push_back(cmsCIE2000DeltaE(&one[x], &two[x], 1, 1, 1));
    }
    cmsDeleteTransform(toLab);
    cmsCloseProfile(lab);
    cmsCloseProfile(srgb);
    Difference result;
    // Pictures without pixels return zeros and avoid a division by zero.
    if (differences.empty())
        return result;
    for (double d : differences)
        result.mean += d;
    result.mean /= double(differences.size());
    std::sort(differences.begin(), differences.end());
    // For 1000 pixels this is index 990 of the sorted values; the minimum keeps the index inside
    // the list.
    result.percentile99 = differences[std::min(differences.size() - 1, size_t(double(differences.size()) * 0.99))];
    return result;
}

// The same file converted by LittleCMS's own JPEG tool, read back without any conversion.
inline QImage ConvertedByJpgicc(const QString& input, const QStringList& flags, const QString& output)
{
    QProcess tool;
    tool.start(QStringLiteral("jpgicc"), flags + QStringList {QStringLiteral("-q100"), input, output});
    // waitForFinished also returns false when the program could not be started.
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return QImage();
    return QImage(output);
}

} // namespace colourtest
