// SPDX-License-Identifier: GPL-3.0-or-later
#include "CorvelloVersion.h"
#include "DisplayPlatform.h"
#include "EndSignals.h"
#include "Form1.h"
#include "InstanceGuard.h"
#include "Language.h"
#include "LogImages.h"
#include "ProgramFont.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <thread>

#include <fontconfig/fontconfig.h>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcStartup, "corvello.startup", QtWarningMsg)

namespace {
const char helpText[] =
    "Usage: corvello [-h | --help | --version]\n"
    "Corvello runs beside your instant messenger and adds what the messenger itself does not\n"
    "offer: a running log of what your contacts do, your own state and nickname, the unread-mail\n"
    "count, a monitor that alerts you when a contact you watch signs out or changes state, a\n"
    "composer of emoticon text art, and a finder of the contacts who removed you.\n"
    "\n"
    "It drives the messenger on the session bus (org.corvello.Messenger). The bus starts the\n"
    "one you chose through corvello-messenger, when Corvello looks for it: the demo messenger\n"
    "corvello-standin, corvello-xmpp for an XMPP account, or corvello-purple beside Pidgin or\n"
    "Finch. Choose it in the File menu, Messenger..., or with corvello-messenger use demo |\n"
    "use xmpp ADDRESS | use purple [ACCOUNT]. Started before the messenger, Corvello says so\n"
    "and attaches as soon as the messenger comes onto the bus.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Qt's own options (such as -platform or -display) work as in any Qt program; any other\n"
    "argument is ignored.\n";

// The only arguments of its own: they answer before the display, the settings or the
// single-instance lock are touched, so they work anywhere, a running Corvello or no display.
bool answeredCommandLine(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::fputs("corvello " CORVELLO_VERSION "\n" CORVELLO_VERSION_NOTICE, stdout);
            return true;
        }
    }
    return false;
}
}

int main(int argc, char* argv[])
{
    if (answeredCommandLine(argc, argv))
        return 0;
    QElapsedTimer startup;
    startup.start();
    // fontconfig reads its configuration and the cache of every installed font the first time
    // anything asks it, which the first control with text waits for: asked here, on a thread of
    // its own, it has done so while the application object is made.
    const std::jthread fonts([] { FcInit(); });
    // Before the application object: the popups must be able to place themselves.
    DisplayPlatform::choose();
    QApplication app(argc, argv);
    // The main window alone decides when the program ends; the tray and dialogs must not.
    QApplication::setQuitOnLastWindowClosed(false);
    // The windows are laid out to the twip for one compact face; a larger desktop font grows them.
    ProgramFont::apply();
    // Read and made on other threads while the window is built: the pictures it shows from the
    // start (the mail panel's, the sign-out sign's and the state combo's); the string table; Qt's
    // image plugins, all of which Qt loads the first time it reads a picture of its own (the
    // group boxes' frame, the menu bar's overflow button) to ask each whether it can read it; and
    // the session bus connection, whose handshake waits on the bus daemon.
    LogImages::prefetch({8, 2, 1, 4, 5, 9});
    QThreadPool::globalInstance()->start([] {
        LoadResString(101);
        QImageReader::supportedImageFormats();
    });
    QThreadPool::globalInstance()->start([] { QDBusConnection::sessionBus(); });

    InstanceGuard guard;
    Form1 form;
    QObject::connect(&form, &Form1::ended, &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    // A logout, a closed terminal or Ctrl-C ends the program as the window's close box does. In
    // the middle of the start or of a modal window, nothing of what runs around it may go on: the
    // end sequence done, the program ends at once, its lock given up first.
    bool looping = false;
    onEndSignal(&app, [&form, &guard, &looping](int) {
        const bool inMainLoop = looping && QThread::currentThread()->loopLevel() == 1;
        form.endFromOutside();
        if (!inMainLoop) {
            guard.release();
            std::fflush(nullptr);
            ::_exit(0);
        }
    });
    // What the end stores is stored when the session is saved; the session's end itself comes
    // as the application's quit, which runs the end sequence below.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &form, [&form](QSessionManager&) { form.commitData(); });
    if (form.Form_Load(guard) == Form1::LoadResult::GaveWay)
        return 0;
    form.show();
    QTimer::singleShot(0, &form, [&startup, &looping] {
        looping = true;
        qCInfo(lcStartup, "main window shown %lld ms after start", static_cast<long long>(startup.elapsed()));
    });
    const int code = app.exec();
    // Asked to quit by someone else than the window: its end sequence has not run yet.
    form.endFromOutside();
    return code;
}
