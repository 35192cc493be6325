#include "main_window/Form1.h"

#include "app/Module1.h"
#include "app/picture/ReadAhead.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/Paths.h"

void Form1::Drive1_Change()
{
    // A drive that is not ready leaves the directory and file lists as they were.
    try {
        Dir1->SetPath(Drive1->Drive());
    } catch (const rt::Error&) {
    }
}

void Form1::Dir1_Change()
{
    File1->SetPath(Dir1->Path());
    if (File1->ListCount() != 0) {
        CurrentIndex = 1;
        File1->SetListIndex(CurrentIndex - 1);
    }
}

void Form1::Option1_Click(int index)
{
    static const char* const patterns[] = {"*.jpg;*.bmp;*.jpeg;*.gif;*.ico;*.pcx", "*.jpg;*.jpeg", "*.bmp",
                                           "*.gif", "*.pcx", "*.ico"};
    if (index >= FormatFilter::AllPictures && index <= FormatFilter::Ico)
        File1->SetPattern(QString::fromLatin1(patterns[index - FormatFilter::AllPictures]));
}

void Form1::File1_Click()
{
    // The one selected entry, found without a walk over a folder of many thousand.
    if (File1->ListIndex() >= 0)
        CurrentIndex = File1->ListIndex() + 1;
    const QString folder = Dir1->Path();
    const QString fullPath = rt::JoinFolderEntry(folder, File1->FileName());
    Image1->SetPicture(rt::LoadPicture(fullPath));
    Module1::CurrentPicturePath = fullPath;
    rt::ReadAheadAround(folder, File1->Names(), CurrentIndex - 1, Image1->DecodeBound());
}
