#include "app/Forms.h"
#include "app/picture/io/BoundedFile.h"
#include "app/runtime/Application.h"

int main(int argc, char* argv[])
{
    rt::SetUpProcess();
    // The splash's picture decodes while Qt starts. Its worker takes a millisecond to come up, in
    // which the file threads start: made before it, or by its first open, they held the splash's
    // first paint back by 0.6 ms.
    Forms::DecodeSplashPictureAhead();
    rt::StartPictureFileCalls();
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    Forms::Form3().Show(rt::ShowMode::Modeless);
    return rt::RunApplication();
}
