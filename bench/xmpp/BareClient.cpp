// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for bench_xmpp: a bare libstrophe client, the library's own loop (xmpp_run)
// and nothing around it, signing in the way the bridge does (mandatory TLS, the same CA file). It
// fetches the roster once, or sends a presence and counts one contact's presences, or floods its
// contacts with presence changes.
//
//   bench_xmpp_bare roster JID HOST PORT CAFILE
//   bench_xmpp_bare presence JID HOST PORT CAFILE FROM COUNT
//   bench_xmpp_bare flood JID HOST PORT CAFILE
//
// The password comes as the first line on standard input. Prints "items N" once the roster is
// in; or "ready" once signed in and present, then "last MS": the CLOCK_MONOTONIC millisecond of
// the COUNTth presence from the bare JID FROM after "ready". A flood prints "ready" once signed
// in and present; then for every line "go N" on standard input it prints "start MS" and sends N
// presences, away and back in turn, on from where the last flood left off, then prints "sent MS".

#include <strophe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

enum class Mode { Roster, Presence, Flood };

struct Run {
    Mode mode = Mode::Roster;
    std::string from;
    long count = 0;
    long seen = 0;
    bool ready = false;
    bool ended = false;
    long sent = 0;
    xmpp_ctx_t* ctx = nullptr;
};

// Standard input read straight from its descriptor, so that nothing waits in a buffer of the
// C++ library's while the loop polls it.
class Input {
public:
    // The next whole line, without its break; false when none has come yet (wait) or input ended.
    bool line(std::string* out, bool wait)
    {
        for (;;) {
            const size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                *out = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return true;
            }
            if (m_closed)
                return false;
            pollfd p{0, POLLIN, 0};
            if (!wait && poll(&p, 1, 0) <= 0)
                return false;
            char chunk[256];
            const ssize_t n = read(0, chunk, sizeof chunk);
            if (n <= 0)
                m_closed = true;
            else
                m_buffer.append(chunk, size_t(n));
        }
    }
    bool closed() const { return m_closed && m_buffer.find('\n') == std::string::npos; }

private:
    std::string m_buffer;
    bool m_closed = false;
};

long long monotonicMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int onRoster(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void*)
{
    long items = 0;
    if (xmpp_stanza_t* query = xmpp_stanza_get_child_by_name(stanza, "query")) {
        for (xmpp_stanza_t* c = xmpp_stanza_get_children(query); c; c = xmpp_stanza_get_next(c)) {
            if (xmpp_stanza_is_tag(c))
                ++items;
        }
    }
    std::printf("items %ld\n", items);
    std::fflush(stdout);
    xmpp_disconnect(conn);
    return 0;
}

int onReady(xmpp_conn_t*, xmpp_stanza_t*, void* userdata)
{
    auto* run = static_cast<Run*>(userdata);
    // Counted from here on: the contact's current presence, sent at the sign-in, is no change.
    run->seen = 0;
    run->ready = true;
    std::printf("ready\n");
    std::fflush(stdout);
    return 0;
}

int onPresence(xmpp_conn_t* conn, xmpp_stanza_t* stanza, void* userdata)
{
    auto* run = static_cast<Run*>(userdata);
    const char* from = xmpp_stanza_get_from(stanza);
    if (!from || std::strncmp(from, run->from.c_str(), run->from.size()) != 0
        || (from[run->from.size()] != '\0' && from[run->from.size()] != '/'))
        return 1;
    if (run->ready && ++run->seen == run->count) {
        std::printf("last %lld\n", monotonicMs());
        std::fflush(stdout);
        xmpp_disconnect(conn);
    }
    return 1;
}

void onConnection(xmpp_conn_t* conn, xmpp_conn_event_t event, int, xmpp_stream_error_t*, void* userdata)
{
    auto* run = static_cast<Run*>(userdata);
    if (event != XMPP_CONN_CONNECT) {
        run->ended = true;
        xmpp_stop(run->ctx);
        return;
    }
    if (run->mode == Mode::Roster) {
        xmpp_stanza_t* iq = xmpp_iq_new(run->ctx, "get", "roster");
        xmpp_stanza_t* query = xmpp_stanza_new(run->ctx);
        xmpp_stanza_set_name(query, "query");
        xmpp_stanza_set_ns(query, "jabber:iq:roster");
        xmpp_stanza_add_child(iq, query);
        xmpp_stanza_release(query);
        xmpp_id_handler_add(conn, onRoster, "roster", run);
        xmpp_send(conn, iq);
        xmpp_stanza_release(iq);
        return;
    }
    xmpp_stanza_t* presence = xmpp_presence_new(run->ctx);
    if (run->mode == Mode::Presence) {
        xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, run);
        // Beside the bridge's resource, never the one messages go to.
        xmpp_stanza_t* priority = xmpp_stanza_new(run->ctx);
        xmpp_stanza_set_name(priority, "priority");
        xmpp_stanza_t* text = xmpp_stanza_new(run->ctx);
        xmpp_stanza_set_text(text, "-1");
        xmpp_stanza_add_child(priority, text);
        xmpp_stanza_release(text);
        xmpp_stanza_add_child(presence, priority);
        xmpp_stanza_release(priority);
    }
    xmpp_send(conn, presence);
    xmpp_stanza_release(presence);
    // Answered after the server has sent every contact's current presence.
    xmpp_stanza_t* ping = xmpp_iq_new(run->ctx, "get", "ready");
    xmpp_stanza_t* body = xmpp_stanza_new(run->ctx);
    xmpp_stanza_set_name(body, "ping");
    xmpp_stanza_set_ns(body, "urn:xmpp:ping");
    xmpp_stanza_add_child(ping, body);
    xmpp_stanza_release(body);
    xmpp_id_handler_add(conn, onReady, "ready", run);
    xmpp_send(conn, ping);
    xmpp_stanza_release(ping);
}

int certFail(const xmpp_tlscert_t*, const char*)
{
    return 0;
}

// One presence of the flood: away, or available again.
void sendChange(xmpp_conn_t* conn, Run& run)
{
    xmpp_stanza_t* presence = xmpp_presence_new(run.ctx);
    if (run.sent++ % 2 == 0) {
        xmpp_stanza_t* show = xmpp_stanza_new(run.ctx);
        xmpp_stanza_set_name(show, "show");
        xmpp_stanza_t* text = xmpp_stanza_new(run.ctx);
        xmpp_stanza_set_text(text, "away");
        xmpp_stanza_add_child(show, text);
        xmpp_stanza_release(text);
        xmpp_stanza_add_child(presence, show);
        xmpp_stanza_release(show);
    }
    xmpp_send(conn, presence);
    xmpp_stanza_release(presence);
}

// The flood's own loop: the library's turns, and between them the orders on standard input.
void flood(xmpp_conn_t* conn, Run& run, Input& input)
{
    while (!run.ended) {
        xmpp_run_once(run.ctx, 5);
        std::string order;
        if (!run.ready || !input.line(&order, false)) {
            if (input.closed())
                break;
            continue;
        }
        if (order.rfind("go ", 0) != 0)
            continue;
        const long n = std::atol(order.c_str() + 3);
        std::printf("start %lld\n", monotonicMs());
        std::fflush(stdout);
        for (long i = 0; i < n && !run.ended; ++i) {
            sendChange(conn, run);
            // Out on the socket as they are made, not all queued first.
            if (i % 64 == 63)
                xmpp_run_once(run.ctx, 0);
        }
        std::printf("sent %lld\n", monotonicMs());
        std::fflush(stdout);
    }
    xmpp_disconnect(conn);
    for (int i = 0; i < 100 && !run.ended; ++i)
        xmpp_run_once(run.ctx, 10);
}

} // namespace

int main(int argc, char** argv)
{
    const bool roster = argc >= 6 && std::strcmp(argv[1], "roster") == 0;
    const bool presence = argc >= 8 && std::strcmp(argv[1], "presence") == 0;
    const bool flooding = argc >= 6 && std::strcmp(argv[1], "flood") == 0;
    if (!roster && !presence && !flooding) {
        std::fprintf(stderr, "usage: bench_xmpp_bare roster|presence|flood JID HOST PORT CAFILE [FROM COUNT]\n");
        return 2;
    }
    Run run;
    run.mode = roster ? Mode::Roster : presence ? Mode::Presence : Mode::Flood;
    if (presence) {
        run.from = argv[6];
        run.count = std::atol(argv[7]);
    }
    Input input;
    std::string password;
    input.line(&password, true);

    xmpp_initialize();
    run.ctx = xmpp_ctx_new(nullptr, nullptr);
    // The library's loop waits for the socket for its whole timeout (1 s by default) even while
    // its TLS layer still holds data it has read but not handed on; so short a wait keeps the
    // reference from stalling on that.
    xmpp_ctx_set_timeout(run.ctx, 1);
    xmpp_conn_t* conn = xmpp_conn_new(run.ctx);
    xmpp_conn_set_flags(conn, XMPP_CONN_FLAG_MANDATORY_TLS | XMPP_CONN_FLAG_DISABLE_SM);
    const std::string jid = std::string(argv[2]) + "/bare";
    xmpp_conn_set_jid(conn, jid.c_str());
    xmpp_conn_set_pass(conn, password.c_str());
    xmpp_conn_set_cafile(conn, argv[5]);
    xmpp_conn_set_certfail_handler(conn, certFail);
    if (xmpp_connect_client(conn, argv[3], (unsigned short)std::atoi(argv[4]), onConnection, &run) != XMPP_EOK)
        return 1;
    if (run.mode == Mode::Flood)
        flood(conn, run, input);
    else
        xmpp_run(run.ctx);
    xmpp_conn_release(conn);
    xmpp_ctx_free(run.ctx);
    xmpp_shutdown();
    return 0;
}
