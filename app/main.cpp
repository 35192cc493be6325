#include "app/Forms.h"
#include "app/runtime/Application.h"

int main(int argc, char* argv[])
{
    rt::SetUpProcess();
    // The splash's picture decodes while Qt starts.
    Forms::DecodeSplashPictureAhead();
    QApplication app(argc, argv);
    rt::SetUpApplication(app);
    Forms::Form3().Show(rt::ShowMode::Modeless);
    return rt::RunApplication();
}
