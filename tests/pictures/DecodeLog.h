#pragma once

#include "app/picture/PictureService.h"
#include "app/picture/PictureService.h"
#include "app/runtime/files/Paths.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>
#include <QThread>

// Records every decode the picture service makes, with the thread it ran on.
class DecodeLog
{
public:
    DecodeLog()
    {
        rt::PictureService::SetDecodeObserverForTesting([this](const QString& fullPath, const QSize&) {
            QMutexLocker lock(&mutex_);
            decodes_.append({rt::LastComponent(fullPath), QThread::currentThread() == QCoreApplication::instance()->thread()});
        });
    }
    ~DecodeLog() { rt::PictureService::SetDecodeObserverForTesting({}); }
    DecodeLog(const DecodeLog&) = delete;
    DecodeLog& operator=(const DecodeLog&) = delete;

    // How many times the file named `name` was decoded, on the UI thread or on any other.
    int OnUiThread(const QString& name) const { return count(name, true); }
    int OnWorker(const QString& name) const { return count(name, false); }
    int Total(const QString& name) const { return OnUiThread(name) + OnWorker(name); }
    void Clear()
    {
        QMutexLocker lock(&mutex_);
        decodes_.clear();
    }

private:
    struct Decode
    {
        QString name;
        bool uiThread;
    };

    int count(const QString& name, bool uiThread) const
    {
        QMutexLocker lock(&mutex_);
        int n = 0;
        for (const Decode& decode : decodes_)
            n += decode.name == name && decode.uiThread == uiThread;
        return n;
    }

    mutable QMutex mutex_;
    QList<Decode> decodes_;
};

// The lines the picture service writes to its log, turned on for as long as this lives, from
// whichever thread decodes.
class PictureLogLines
{
public:
    PictureLogLines()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tavrel.picture.warning=true"));
        previous_ = qInstallMessageHandler(record);
    }
    ~PictureLogLines()
    {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        Clear();
    }
    PictureLogLines(const PictureLogLines&) = delete;
    PictureLogLines& operator=(const PictureLogLines&) = delete;

    QStringList Lines() const
    {
        QMutexLocker lock(&mutex());
        return lines();
    }
    void Clear()
    {
        QMutexLocker lock(&mutex());
        lines().clear();
    }

private:
    // A message handler is a plain function: what it records is shared.
    static QMutex& mutex()
    {
        static QMutex shared;
        return shared;
    }
    static QStringList& lines()
    {
        static QStringList shared;
        return shared;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (qstrcmp(context.category, "tavrel.picture") != 0) {
            if (previous_)
                previous_(type, context, message);
            return;
        }
        QMutexLocker lock(&mutex());
        lines().append(message);
    }

    static inline QtMessageHandler previous_ = nullptr;
};
