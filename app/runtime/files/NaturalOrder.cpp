#include "app/runtime/files/NaturalOrder.h"

#include "app/picture/ParallelFor.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace rt {
namespace {

QLocale collationLocale()
{
    // A C or POSIX locale turns off numeric collation, so such a system sorts as English does.
    const QLocale locale = QLocale::system();
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}

QCollator naturalCollator(const QLocale& locale)
{
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

} // namespace

void SortNaturally(QStringList& names)
{
    using Keyed = std::pair<QCollatorSortKey, int>;
    const auto before = [&names](const Keyed& a, const Keyed& b) {
        const int order = a.first.compare(b.first);
        return order != 0 ? order < 0 : names.at(a.second) < names.at(b.second);
    };
    // Making ICU's sort keys is most of the cost of a large folder, so a large list is keyed and
    // sorted in shares on the thread pool, each share with a collator of its own, then merged.
    constexpr int ShareSize = 4096;
    const int shares = qBound(1, int(names.size() / ShareSize), ParallelForThreads());
    const QLocale locale = collationLocale();
    std::vector<std::vector<Keyed>> keyed(static_cast<size_t>(shares));
    const auto keyShare = [&](int index) {
        std::vector<Keyed>& share = keyed[size_t(index)];
        const qsizetype begin = names.size() * index / shares, end = names.size() * (index + 1) / shares;
        const QCollator collator = naturalCollator(locale);
        share.reserve(size_t(end - begin));
        for (qsizetype i = begin; i < end; ++i)
            share.emplace_back(collator.sortKey(names.at(i)), int(i));
        std::sort(share.begin(), share.end(), before);
    };
    ParallelFor(shares, keyShare);
    std::vector<Keyed> all;
    all.reserve(size_t(names.size()));
    std::vector<size_t> bounds{0};
    for (std::vector<Keyed>& share : keyed) {
        std::move(share.begin(), share.end(), std::back_inserter(all));
        bounds.push_back(all.size());
    }
    // Merges neighbouring sorted runs, pair by pair, until one run is left.
    while (bounds.size() > 2) {
        std::vector<size_t> merged{0};
        for (size_t i = 2; i < bounds.size(); i += 2) {
            std::inplace_merge(all.begin() + qsizetype(bounds[i - 2]), all.begin() + qsizetype(bounds[i - 1]),
                               all.begin() + qsizetype(bounds[i]), before);
            merged.push_back(bounds[i]);
        }
        if (bounds.size() % 2 == 0)
            merged.push_back(bounds.back());
        bounds = std::move(merged);
    }
    QStringList sorted;
    sorted.reserve(names.size());
    for (const Keyed& key : all)
        sorted.append(names.at(key.second));
    names = std::move(sorted);
}

} // namespace rt
