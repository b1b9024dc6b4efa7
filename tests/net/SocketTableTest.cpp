// The socket table and the network built-ins: ids, refusals and reports.
#include "net/NetTestSupport.h"

#include "core/error/RuntimeError.h"

namespace socktest {
namespace {

// Calls the network built-ins by name with an argument list and checks the answer, the exception,
// the number of sockets in use and the captured log. Refusals come in two forms, a quiet -1 or 0
// and a thrown KXQVLException, and the tests pin down which input gets which. The socket table,
// the connect settings and the log are global, so the id test needs an empty table at its start
// and a test that compares the whole log clears it first.
class SocketTableTest : public NetWorld {};

// Every built-in that takes a socket id, given an id that names no usable
// socket, answers -1 and reports nothing, and leaves the table as it was.
TEST_F(SocketTableTest, InvalidIdsGiveMinusOneWithoutReportOrChange) {
    const int buffer = Buffer("payload");
    const int server = Server(0, 4, true);
    ASSERT_GE(server, 0);
    Args made;
    made.Num(0);
    // Made and destroyed at once, so the id lies inside the table but its slot is empty. The
    // server made before it keeps its own id.
    const int freed = int(Call("network_create_socket", made));
    ASSERT_GE(freed, 0);
    Args destroy;
    destroy.Num(freed);
    Call("network_destroy", destroy);

    struct Case {
        const char* builtin;
        bool acceptsServer; // the server's listening socket stands in
    };
    const Case cases[] = {
        {"network_connect", false},       {"network_connect_raw", false},     {"network_connect_async", false},
        {"network_connect_raw_async", false}, {"network_send_packet", true},  {"network_send_raw", true},
        {"network_send_udp", true},       {"network_send_udp_raw", true},     {"network_send_broadcast", true},
        {"network_set_timeout", true},
    };
    // Below the table, the first id past its 1024 slots, one far past, an empty slot, and a socket
    // in use that listens instead of being connected.
    const int ids[] = {-1, 1024, 5000, freed, server};
    // Counted after the setup, so it includes the server and not the destroyed socket. The same
    // figure at the end shows that no refused call took or freed a slot.
    const int inUse = Network_CountInUse();
    for (const Case& c : cases) {
        for (int id : ids) {
            if (id == server && c.acceptsServer) continue;
            // A negative id in a connect is script misuse the connect reports.
            const bool reports = id < 0 && std::string(c.builtin).rfind("network_connect", 0) == 0;
            SCOPED_TRACE(std::string(c.builtin) + " id " + std::to_string(id));
            Args a;
            const std::string name = c.builtin;
            // The connects share one shape: id, address, port. The last branch serves
            // network_send_packet and network_send_raw, which take id, buffer and size; the 7 is
            // the length of "payload".
            if (name.find("connect") != std::string::npos) a.Num(id).Str("127.0.0.1").Num(1);
            else if (name == "network_send_udp" || name == "network_send_udp_raw")
                a.Num(id).Str("127.0.0.1").Num(9).Num(buffer).Num(7);
            else if (name == "network_send_broadcast") a.Num(id).Num(9).Num(buffer).Num(7);
            else if (name == "network_set_timeout") a.Num(id).Num(10).Num(10);
            else a.Num(id).Num(buffer).Num(7);
            // Only id -1 with the four connects throws. Of 50 pairs, 6 are skipped for the server
            // and 4 throw, which leaves 40 that must answer -1.
            if (reports) {
                EXPECT_THROW(Call(c.builtin, a), KXQVLException);
                continue;
            }
            EXPECT_EQ(Call(c.builtin, a), -1);
            EXPECT_FALSE(Error_Occurred);
        }
    }
    // The socket options ignore such an id: no report, result 0.
    for (int option : {2, 3, 4})
        for (int id : {-1, 1024, freed}) {
            Args a;
            a.Num(option).Num(id);
            EXPECT_EQ(Call("network_set_config", a), 0) << option << " " << id;
            EXPECT_FALSE(Error_Occurred);
        }
    EXPECT_EQ(Network_CountInUse(), inUse);
    // Destroying an id past the table logs a FreeSocket line, so its absence shows that no refused
    // call tried to free such an id.
    EXPECT_EQ(std::string(CapturedLog()).find("FreeSocket"), std::string::npos);
}

// The synchronous connect waits on the main thread for the set time: a
// negative one (no limit to the system's poll) or one past the bound is
// taken as the bound, so no setting lets a peer hold the game for good.
TEST_F(SocketTableTest, TheConnectWaitIsBoundedAndNeverForGood) {
    // Zero is kept as it is and the bound itself is still allowed; one more than the bound, or
    // anything negative, becomes the bound.
    const struct {
        double asked;
        int kept;
    } cases[] = {{0, 0},
                 {1234, 1234},
                 {double(kNetworkMaxConnectTimeout), kNetworkMaxConnectTimeout},
                 {double(kNetworkMaxConnectTimeout) + 1, kNetworkMaxConnectTimeout},
                 {-1, kNetworkMaxConnectTimeout},
                 {-2147483648.0, kNetworkMaxConnectTimeout},
                 {2147483647.0, kNetworkMaxConnectTimeout}};
    // The setting is global and outlives the test, so it is put back at the end. The loop uses
    // EXPECT, which carries on after a mismatch and still reaches that line.
    const int before = NetworkConnectTimeout;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        Args a;
        a.Num(0).Num(c.asked);
        EXPECT_EQ(Call("network_set_config", a), 0);
        EXPECT_EQ(NetworkConnectTimeout, c.kept);
    }
    NetworkConnectTimeout = before;
}

TEST_F(SocketTableTest, IdsAreReusedLowestFirstAndTheTableHolds1024) {
    std::vector<int> ids;
    for (int i = 0; i < kNetworkMaxSockets; ++i) {
        Args a;
        a.Num(0);
        ids.push_back(int(Call("network_create_socket", a)));
        // Starting from an empty table, call i must answer i, so the ids run from 0 to 1023
        // without a gap.
        ASSERT_EQ(ids.back(), i);
    }
    Args one;
    one.Num(0);
    // Caught by hand, not with EXPECT_THROW, because the message is checked too. The two built-ins
    // word it differently, "any more" here and "anymore" for the server.
    try {
        Call("network_create_socket", one);
        ADD_FAILURE() << "the 1025th socket was made";
    } catch (const KXQVLException& e) {
        EXPECT_NE(std::string(e.Message()).find("Cannot allocate any more sockets"), std::string::npos);
    }
    Args server;
    server.Num(0).Num(0).Num(4);
    try {
        Call("network_create_server", server);
        ADD_FAILURE() << "a server was made in a full table";
    } catch (const KXQVLException& e) {
        EXPECT_NE(std::string(e.Message()).find("Cannot allocate anymore sockets"), std::string::npos);
    }
    Args destroy;
    // With the table full, 3 becomes the one free id, so the next create must answer it.
    destroy.Num(3);
    Call("network_destroy", destroy);
    Args again;
    again.Num(0);
    EXPECT_EQ(Call("network_create_socket", again), 3);
}

TEST_F(SocketTableTest, ServerLimitsAndKindsAreReported) {
    struct Case {
        int kind, maxClients;
        const char* text; // null: made
    };
    // 1014 clients is the highest count accepted and 1015 the first refused; at the low end 0 is
    // refused. Kind 2 comes with a valid count of 4, so its report can only concern the kind.
    const Case cases[] = {
        {0, 1014, nullptr},
        {0, 1015, "Maximum number of clients for server must be less than 1014 on this platform"},
        {0, 0, "Maximum number of clients for server cannot be less than 1"},
        {2, 4, "Error: Bluetooth not yet implemented"},
    };
    for (const Case& c : cases) {
        Args a;
        a.Num(c.kind).Num(0).Num(c.maxClients);
        if (!c.text) {
            EXPECT_GE(Call("network_create_server", a), 0);
            continue;
        }
        try {
            Call("network_create_server", a);
            ADD_FAILURE() << c.text;
        } catch (const KXQVLException& e) {
            EXPECT_STREQ(e.Message(), c.text);
        }
    }
    // Kinds that cannot serve fail quietly.
    Args alt;
    // Kind 3 answers -1 without throwing, unlike kind 2 above; an exception here would fail the
    // test.
    alt.Num(3).Num(0).Num(4);
    EXPECT_EQ(Call("network_create_server", alt), -1);
}

TEST_F(SocketTableTest, ResolveAndConfig) {
    Args local;
    local.Str("localhost");
    Result r;
    Call("network_resolve", local, &r);
    EXPECT_EQ(r.Text(), "127.0.0.1");
    Args dotted;
    dotted.Str("10.1.2.3");
    Result d;
    Call("network_resolve", dotted, &d);
    EXPECT_EQ(d.Text(), "10.1.2.3");
    Args bad;
    // A name that cannot be resolved gives an empty text, not an exception.
    bad.Str("no such host.invalid");
    Result b;
    Call("network_resolve", bad, &b);
    EXPECT_EQ(b.Text(), "");

    Args timeout;
    timeout.Num(0).Num(1234);
    EXPECT_EQ(Call("network_set_config", timeout), 0);
    EXPECT_EQ(NetworkConnectTimeout, 1234);
    Args async;
    async.Num(1).Num(1);
    Call("network_set_config", async);
    EXPECT_TRUE(g_network_async_connect);
    Args unknown;
    unknown.Num(9).Num(0);
    EXPECT_THROW(Call("network_set_config", unknown), KXQVLException);

    // Options 2 and 3 refuse a listening server with an exception, whereas an id that names no
    // socket is ignored with result 0.
    const int server = Server(0, 2, true);
    for (int option : {2, 3}) {
        Args a;
        a.Num(option).Num(server);
        EXPECT_THROW(Call("network_set_config", a), KXQVLException);
    }
}

TEST_F(SocketTableTest, DestroyingAServerFreesItsClients) {
    const int server = Server(0, 8, true);
    ASSERT_GE(server, 0);
    PlainClient a(ServerPort(server)), b(ServerPort(server));
    // One connect event for each client. Without this wait the count below could run before the
    // server has accepted both.
    ASSERT_TRUE(StepUntilEvents(2));
    // The listening socket and the two accepted ones. The clients' own ends are not in the table.
    EXPECT_EQ(Network_CountInUse(), 3);
    Args destroy;
    destroy.Num(server);
    Call("network_destroy", destroy);
    EXPECT_EQ(Network_CountInUse(), 0);
}

TEST_F(SocketTableTest, LogTextsOfTheErrorMap) {
    EXPECT_STREQ(Network_WSAErrorText(platform::SocketErrorFromErrno(EAGAIN)),
                 "Error (WSAEWOULDBLOCK): operation would block\n");
    EXPECT_STREQ(Network_WSAErrorText(platform::SocketErrorFromErrno(EINPROGRESS)),
                 "Error (WSAEWOULDBLOCK): operation would block\n");
    EXPECT_STREQ(Network_WSAErrorText(platform::SocketErrorFromErrno(ECONNREFUSED)),
                 "Error (WSAECONNREFUSED): Connection refused.\n");
    // An unknown code gives null, not a fallback text, so a caller has to test for it before
    // printing.
    EXPECT_EQ(Network_WSAErrorText(12345), nullptr);
    CapturedLog().clear();
    // 17 bytes, one more than a row holds, so the last starts a second row at offset 00000010. The
    // 0, the 0xFF and the space all show as a dot in the text column.
    const uint8_t bytes[] = {'A', 'b', '1', 0, 0xFF, '.', 'z', 'Z', '9', ' ', 'q', 'r', 's', 't', 'u', 'v', 'w'};
    Network_HexDump(bytes, int(sizeof bytes));
    EXPECT_EQ(CapturedLog(),
              "00000000 ::  41 62 31 00 ff 2e 7a 5a 39 20 71 72 73 74 75 76\t A b 1 . . . z Z 9 . q r s t u v\n"
              "00000010 ::  77\t w\n");
    // Destroying an id past the table says so on the console, not as an error.
    CapturedLog().clear();
    Args destroy;
    destroy.Num(1024);
    Call("network_destroy", destroy);
    EXPECT_EQ(CapturedLog(), "FreeSocket: Specified socket 1024 invalid\n");
    EXPECT_FALSE(Error_Occurred);
}

} // namespace
} // namespace socktest
