#pragma once

#include "app/runtime/Paths.h"
#include "app/runtime/PictureService.h"
#include "app/runtime/TestHooks.h"

#include <QCoreApplication>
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
