#pragma once

// Every module's test hooks, for tests that stand in for users, devices or the clock in several of
// them at once. Each hook is declared in its module's own header.

#include "app/picture/PictureService.h"
#include "app/picture/io/BoundedFile.h"
#include "app/runtime/controls/Timer.h"
#include "app/runtime/controls/Window.h"
#include "app/runtime/dialogs/CommonDialog.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/dialogs/Printer.h"
#include "app/runtime/dialogs/ProgressDialog.h"
#include "app/runtime/files/CopyFile.h"
#include "app/runtime/files/Drives.h"
#include "app/runtime/files/Paths.h"
