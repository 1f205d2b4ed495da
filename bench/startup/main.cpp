// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up to the first paint: the time from exec to the first X damage of any of the program's
// top-level windows, for Corvello (against the stand-in) and for a bare Qt Widgets window with one
// label, in pairs that take turns going first. Also the shared libraries each has mapped by then.
// The stand-in serves the demonstration profile, then one of 10,000 contacts; each has pairs of
// its own.
//
//   bench_startup [PAIRS]   (default 15 for each profile; needs DISPLAY, an X server with DAMAGE,
//                            and a private session bus: xvfb-run -a dbus-run-session -- bench_startup)

#include "BenchProfile.h"
#include "Figures.h"
#include "Load.h"
#include "StandinProcess.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
    double ms = -1;
    int libraries = 0;
    std::string title;
};

// The distinct shared objects a process has mapped.
int sharedLibraries(pid_t pid)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    QSet<QByteArray> seen;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QByteArray path = line.mid(slash);
        if (path.endsWith(".so") || path.contains(".so."))
            seen.insert(path);
    }
    return int(seen.size());
}

class Watcher {
public:
    bool open()
    {
        int screenNumber = 0;
        m_c = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(m_c))
            return fail("no X display (DISPLAY unset or unreachable)");
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        if (!damage || !damage->present)
            return fail("the X server has no DAMAGE extension");
        m_damageEvent = damage->first_event + XCB_DAMAGE_NOTIFY;
        free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && it.rem; ++i)
            xcb_screen_next(&it);
        m_root = it.data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        return true;
    }
    ~Watcher()
    {
        if (m_c)
            xcb_disconnect(m_c);
    }

    // Runs exe with env and waits for the first damage of a top-level window created after it.
    Start run(const char* exe, char** env)
    {
        drain();
        Start s;
        char* argv[] = {const_cast<char*>(exe), nullptr};
        pid_t pid = 0;
        const Clock::time_point t0 = Clock::now();
        if (posix_spawn(&pid, exe, nullptr, nullptr, argv, env) != 0) {
            std::fprintf(stderr, "bench_startup: cannot start %s\n", exe);
            return s;
        }
        const Clock::time_point deadline = t0 + std::chrono::seconds(20);
        xcb_window_t painted = 0;
        while (!painted && Clock::now() < deadline) {
            pollfd p{xcb_get_file_descriptor(m_c), POLLIN, 0};
            poll(&p, 1, 100);
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                const uint8_t type = e->response_type & 0x7f;
                if (type == XCB_CREATE_NOTIFY) {
                    auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
                    // Watched from its creation on, before it can be mapped or painted.
                    if (c->parent == m_root) {
                        xcb_damage_create(m_c, xcb_generate_id(m_c), c->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                        xcb_flush(m_c);
                    }
                } else if (type == m_damageEvent && !painted) {
                    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
                    painted = reinterpret_cast<xcb_damage_notify_event_t*>(e)->drawable;
                }
                free(e);
            }
            if (xcb_connection_has_error(m_c))
                break;
        }
        if (painted) {
            s.libraries = sharedLibraries(pid);
            s.title = title(painted);
        } else {
            std::fprintf(stderr, "bench_startup: %s painted nothing within 20 s\n", exe);
        }
        kill(pid, SIGTERM);
        for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        return s;
    }

private:
    bool fail(const char* why)
    {
        std::fprintf(stderr, "bench_startup: %s\n", why);
        return false;
    }
    void drain()
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            free(e);
    }
    std::string title(xcb_window_t w)
    {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        std::string out;
        if (r) {
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
            free(r);
        }
        return out;
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    uint8_t m_damageEvent = 0;
};

// A desktop session keeps its runtime folder (where Corvello's single-instance lock lives) in
// memory; on a disk, the lock file's sync would cost a flush that no desktop start pays.
bool inMemory(const QString& folder)
{
    struct statfs fs {};
    return statfs(QFile::encodeName(folder).constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC;
}

QString runtimeParent()
{
    for (const QString& candidate : {qEnvironmentVariable("XDG_RUNTIME_DIR"), QStringLiteral("/dev/shm")}) {
        if (!candidate.isEmpty() && inMemory(candidate) && access(QFile::encodeName(candidate).constData(), W_OK) == 0)
            return candidate;
    }
    return {};
}

// The environment every program starts in: this one, on the X server (not the offscreen
// platform), with settings, data and caches in a folder of its own.
std::vector<std::string> environmentFor(const QTemporaryDir& home, const QString& runtime)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        if (var.rfind("QT_QPA_PLATFORM=", 0) == 0 || var.rfind("XDG_", 0) == 0 || var.rfind("HOME=", 0) == 0)
            continue;
        env.push_back(var);
    }
    const std::string root = home.path().toStdString();
    env.push_back("HOME=" + root);
    env.push_back("XDG_CONFIG_HOME=" + root + "/config");
    env.push_back("XDG_DATA_HOME=" + root + "/data");
    env.push_back("XDG_CACHE_HOME=" + root + "/cache");
    env.push_back("XDG_RUNTIME_DIR=" + runtime.toStdString());
    return env;
}

struct Series {
    const char* name;
    const char* exe;
    std::vector<double> ms;
    int libraries = 0;
    std::string title;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (pairs < 3) {
        std::fprintf(stderr, "usage: bench_startup [PAIRS >= 3]\n");
        return 2;
    }
    Watcher watcher;
    if (!watcher.open())
        return 2;
    Load::print("at the start");
    // The stand-in draws nothing: kept off the X server so none of its windows is counted.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    const QString memory = runtimeParent();
    std::unique_ptr<QTemporaryDir> runtimeDir;
    if (!memory.isEmpty())
        runtimeDir = std::make_unique<QTemporaryDir>(memory + QStringLiteral("/bench_startup-XXXXXX"));
    QString runtime;
    if (runtimeDir && runtimeDir->isValid()) {
        runtime = runtimeDir->path();
    } else {
        runtime = home.path() + QStringLiteral("/run");
        std::fprintf(stderr, "bench_startup: no folder in memory for the runtime folder; the lock file's sync goes to disk\n");
    }
    if (!QFileInfo(runtime).isDir() && mkdir(QFile::encodeName(runtime).constData(), 0700) != 0)
        return 1;
    // QTemporaryDir makes its folder for its owner alone, as a session's runtime folder is.
    std::vector<std::string> env = environmentFor(home, runtime);
    std::vector<char*> envp;
    for (std::string& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    struct Profile {
        const char* name;
        QJsonObject profile;
        QStringList args;
    };
    const Profile profiles[] = {
        {"demonstration profile", {}, {QStringLiteral("--demo")}},
        {"10,000 contacts", BenchProfile::make(10000, QStringLiteral("first@example.com")), {}},
    };
    for (const Profile& profile : profiles) {
        StandinProcess standin;
        if (!standin.start(profile.profile, profile.args)) {
            std::fprintf(stderr, "bench_startup: %s\n", qPrintable(standin.lastError()));
            return 1;
        }
        Series series[] = {{"Corvello", CORVELLO_EXE, {}, 0, {}}, {"bare window", BARE_EXE, {}, 0, {}}};
        // One pair first to warm the caches, not counted.
        for (int pair = -1; pair < pairs; ++pair) {
            double ms[2] = {-1, -1};
            for (int turn = 0; turn < 2; ++turn) {
                const int which = (pair % 2 == 0) == (turn == 0) ? 0 : 1;
                const Start s = watcher.run(series[which].exe, envp.data());
                if (s.ms < 0)
                    return 1;
                ms[which] = s.ms;
                series[which].libraries = s.libraries;
                series[which].title = s.title;
            }
            if (pair < 0)
                continue;
            for (int which = 0; which < 2; ++which)
                series[which].ms.push_back(ms[which]);
        }
        std::printf("the stand-in with the %s: exec to the first X damage, %d pairs taking turns; min / median / max\n",
                    profile.name, pairs);
        for (const Series& s : series) {
            std::printf("  %-12s %7.1f / %7.1f / %7.1f ms, %d shared libraries mapped, first painted: \"%s\"\n", s.name,
                        Figures::minimum(s.ms), Figures::median(s.ms), Figures::maximum(s.ms), s.libraries,
                        s.title.c_str());
        }
        Figures::printRatios("Corvello / bare window", Figures::ratios(series[0].ms, series[1].ms), "goal: median <= 1.20");
    }
    Load::print("at the end");
    return 0;
}
