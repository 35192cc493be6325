#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

// Records every decode the picture service makes, from its debug line, with the thread it ran on.
class DecodeLog
{
public:
    DecodeLog()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("tavrel.picture.debug=true"));
        active() = this;
        previous_ = qInstallMessageHandler(&DecodeLog::handle);
    }
    ~DecodeLog()
    {
        qInstallMessageHandler(previous_);
        active() = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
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

    static DecodeLog*& active()
    {
        static DecodeLog* log = nullptr;
        return log;
    }

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        static const QRegularExpression decoded(QStringLiteral("^Decoded \"([^\"]+)\""));
        DecodeLog* log = active();
        const auto match = decoded.match(message);
        if (log && qstrcmp(context.category, "tavrel.picture") == 0 && match.hasMatch()) {
            QMutexLocker lock(&log->mutex_);
            log->decodes_.append({QFileInfo(match.captured(1)).fileName(),
                                  QThread::currentThread() == QCoreApplication::instance()->thread()});
            return;
        }
        if (log && log->previous_)
            log->previous_(type, context, message);
    }

    int count(const QString& name, bool uiThread) const
    {
        QMutexLocker lock(&mutex_);
        int n = 0;
        for (const Decode& decode : decodes_)
            n += decode.name == name && decode.uiThread == uiThread;
        return n;
    }

    QtMessageHandler previous_ = nullptr;
    mutable QMutex mutex_;
    QList<Decode> decodes_;
};
