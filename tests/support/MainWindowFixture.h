#pragma once

#include "tests/support/TestSupport.h"

#include "main_window/Form1.h"

#include <QFileInfo>
#include <functional>
#include <memory>

namespace testsupport {

// A main window loaded on a temporary application folder whose sample folder holds `pictures`, in
// colours of their own so that a test can tell which one is drawn.
class MainWindowFixture
{
public:
    // `addFiles` puts files of its own into the sample folder before the window loads.
    explicit MainWindowFixture(const QStringList& pictures,
                               const std::function<void(const QString& sampleFolder)>& addFiles = {})
        : folder(QStringList{})
    {
        for (int i = 0; i < pictures.size(); ++i)
            WritePicture(folder.SamplePath() + QLatin1Char('/') + pictures.at(i), QSize(40, 30), ColourOf(i));
        if (addFiles)
            addFiles(folder.SamplePath());
        form = std::make_unique<Form1>();
        form->Load();
    }

    // A distinct, fully saturated colour for the picture at `index`, that survives JPEG coding.
    static QColor ColourOf(int index)
    {
        static const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow, Qt::cyan, Qt::magenta};
        return colours[index % 6];
    }

    // The file name of the picture that the view holds.
    QString ShownName() const { return QFileInfo(form->Image1->CurrentPicture().SourcePath()).fileName(); }
    QString CurrentPictureName() const { return QFileInfo(Module1::CurrentPicturePath).fileName(); }

    AppFolder folder;
    std::unique_ptr<Form1> form;
};

} // namespace testsupport
