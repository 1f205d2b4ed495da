// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for bench_xmpp: a bare libstrophe client, the library's own loop (xmpp_run)
// and nothing around it, signing in the way the bridge does (mandatory TLS, the same CA file). It either
// fetches the roster once, or sends a presence and counts one contact's presences.
//
//   bench_xmpp_bare roster JID HOST PORT CAFILE
//   bench_xmpp_bare presence JID HOST PORT CAFILE FROM COUNT
//
// The password comes on standard input. Prints "items N" once the roster is in; or "ready" once
// signed in and present, then "last MS": the CLOCK_MONOTONIC millisecond of the COUNTth presence
// from the bare JID FROM.

#include <strophe.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

namespace {

struct Run {
    bool roster = true;
    std::string from;
    long count = 0;
    long seen = 0;
    xmpp_ctx_t* ctx = nullptr;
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

int onReady(xmpp_conn_t*, xmpp_stanza_t*, void*)
{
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
    if (++run->seen == run->count) {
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
        xmpp_stop(run->ctx);
        return;
    }
    if (run->roster) {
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
    xmpp_handler_add(conn, onPresence, nullptr, "presence", nullptr, run);
    xmpp_stanza_t* presence = xmpp_presence_new(run->ctx);
    xmpp_stanza_t* priority = xmpp_stanza_new(run->ctx);
    xmpp_stanza_set_name(priority, "priority");
    xmpp_stanza_t* text = xmpp_stanza_new(run->ctx);
    xmpp_stanza_set_text(text, "-1");
    xmpp_stanza_add_child(priority, text);
    xmpp_stanza_release(text);
    xmpp_stanza_add_child(presence, priority);
    xmpp_stanza_release(priority);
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || (std::strcmp(argv[1], "roster") != 0 && (std::strcmp(argv[1], "presence") != 0 || argc < 8))) {
        std::fprintf(stderr, "usage: bench_xmpp_bare roster|presence JID HOST PORT CAFILE [FROM COUNT]\n");
        return 2;
    }
    Run run;
    run.roster = std::strcmp(argv[1], "roster") == 0;
    if (!run.roster) {
        run.from = argv[6];
        run.count = std::atol(argv[7]);
    }
    std::string password;
    std::getline(std::cin, password);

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
    xmpp_run(run.ctx);
    xmpp_conn_release(conn);
    xmpp_ctx_free(run.ctx);
    xmpp_shutdown();
    return 0;
}
