#pragma once

#include "app/Module1.h"
#include "windows/Form6.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace windowingtest {

// Hands each modal window, once it is on the screen, to `onShown`, then answers it as a user
// would: the open dialog, which starts in the folder of `source`, takes it, the save dialog a new
// name, a question about creating a file is answered Yes, any other box No (or OK), and a form is
// closed by its close box, but for the preview in print mode, whose own question closes it.
class ModalAnswerer : public QObject
{
public:
    ModalAnswerer(const QString& source, std::function<void(QWidget*)> onShown)
        : source_(source), onShown_(std::move(onShown))
    {
        connect(&poll_, &QTimer::timeout, this, &ModalAnswerer::look);
        poll_.start(20);
    }

private:
    void look()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || handled_.contains(modal) || !modal->windowHandle() || !modal->windowHandle()->isExposed())
            return;
        handled_.removeAll(nullptr);
        handled_.append(modal);
        onShown_(modal);
        QPointer<QWidget> shown(modal);
        // Answered from a turn of its own, as a nested box's loop would hold this one.
        QTimer::singleShot(0, this, [this, shown] {
            if (shown)
                answer(shown);
        });
    }

    void answer(QWidget* modal)
    {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const bool createQuestion = qobject_cast<QFileDialog*>(box->parentWidget()) != nullptr;
            QAbstractButton* button = box->button(createQuestion ? QMessageBox::Yes : QMessageBox::No);
            (button ? button : box->button(QMessageBox::Ok))->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            const bool open = dialog->acceptMode() == QFileDialog::AcceptOpen;
            // Typed, as selectFile() leaves a name field that has the focus alone.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setText(open ? QFileInfo(source_).fileName() : QStringLiteral("copy.gif"));
            static_cast<QDialog*>(dialog)->accept();
        } else if (!(qobject_cast<Form6*>(modal) && Module1::PrintMode == 1)) {
            modal->close();
        }
    }

    QString source_;
    std::function<void(QWidget*)> onShown_;
    QTimer poll_;
    // Guarded, as a dialog on the stack takes the address of the one before.
    QList<QPointer<QWidget>> handled_;
};

} // namespace windowingtest
