#include "app/window/LocaleDate.h"

#include <QDateTime>
#include <QLocale>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/core/ListFormat.h"

std::string LocaleShortDateTime(const QLocale& locale, double dt) {
    int y, mo, d, h, mi, s;
    DecodeListDate(dt, y, mo, d, h, mi, s);
    const QString date = locale.toString(QDate(y, mo, d), QLocale::ShortFormat);
    const QString time = locale.toString(QTime(h, mi, s), QLocale::ShortFormat);
    return (date + QStringLiteral("  ") + time).toStdString();
}

void UseLocaleFormats(const QLocale& locale) {
    TDisplayFormats& f = DisplayFormats();
    // A locale that groups no digits still gets them grouped, by a blank.
    const QString sep = locale.groupSeparator();
    f.thousandSep = sep.isEmpty() ? std::string(" ") : sep.toStdString();
    // Formatting through the locale costs microseconds a call, and a list of a hundred
    // thousand entries asks for every row's date; entries share their days and times of day,
    // so each day and each time is formatted once and then looked up.
    struct TCache {
        std::mutex lock;
        std::unordered_map<int64_t, std::string> dates; // key: year * 10000 + month * 100 + day
        std::unordered_map<int, std::string> times;     // key: seconds since midnight
    };
    auto cache = std::make_shared<TCache>();
    f.dateTime = [locale, cache](double dt) {
        int y, mo, d, h, mi, s;
        DecodeListDate(dt, y, mo, d, h, mi, s);
        const int64_t dateKey = int64_t(y) * 10000 + mo * 100 + d;
        const int timeKey = (h * 60 + mi) * 60 + s;
        std::lock_guard<std::mutex> guard(cache->lock);
        // Bounded: a pathological spread of dates only costs the formatting again.
        if (cache->dates.size() > 50000) cache->dates.clear();
        auto date = cache->dates.find(dateKey);
        if (date == cache->dates.end())
            date = cache->dates
                       .emplace(dateKey, locale.toString(QDate(y, mo, d), QLocale::ShortFormat).toStdString())
                       .first;
        auto time = cache->times.find(timeKey);
        if (time == cache->times.end())
            time = cache->times
                       .emplace(timeKey, locale.toString(QTime(h, mi, s), QLocale::ShortFormat).toStdString())
                       .first;
        return date->second + "  " + time->second;
    };
}
