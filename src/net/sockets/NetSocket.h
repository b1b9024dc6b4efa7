#pragma once
// One network endpoint: a TCP, UDP or WebSocket client, a server's
// listening socket, or a connection a server accepted. Connects (blocking
// with a time-out, or asynchronously), sends, receives, frames script packets
// with a 12-byte header and turns each received packet into a networking
// data event. Used under the socket lock (Network_Lock).

#include "core/value/RValue.h"
#include "platform/Sockets.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class kxServer;

// Packet header: magic, header size 12, payload size (little-endian).
constexpr uint32_t kPacketMagic = 0xDEADC0DE;
constexpr uint32_t kPacketHeaderSize = 12;
// A remote-debugger message: magic, 44, total size.
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DE;
constexpr uint32_t kDebugPacketWord = 44;
// The smallest debugger message there is; a smaller size is a broken stream.
constexpr uint32_t kDebugPacketMinSize = 16;

constexpr int kSocketReceiveBuffer = 65536;
constexpr int kSocketAcceptedReceiveBuffer = 4096;
// A receive buffer never grows past this; the rest is read on the next pass.
constexpr int kSocketMaxReceiveBuffer = 4 << 20;
// A packet with at least this much payload is read straight into the block
// its event's buffer takes over, never through the receive buffer.
constexpr uint32_t kSocketDirectPacketMin = 16384;
// Such a block is made this large at most before its bytes arrive; a larger
// packet's block doubles as they come, so a false size costs no memory.
constexpr size_t kSocketPacketBlockFirst = 256 << 10;
constexpr int kSocketDefaultTimeout = 120;
// A read of small packets takes at most this much at once, so a burst
// beyond one step's budget waits in the kernel, not in our memory.
constexpr int kSocketReadChunk = 32 << 10;
// An unfinished packet up to this long is copied when more bytes join it
// (the blocks keep their sizes); a longer one is joined where it lies.
constexpr size_t kSocketCopiedRest = 4096;
// An emptied outgoing queue keeps at most this much of its block.
constexpr size_t kSocketOutgoingKept = 256 << 10;

// SocketKind.
constexpr int kSocketTcp = 0;
constexpr int kSocketUdp = 1;
constexpr int kSocketBluetooth = 2;
constexpr int kSocketTcpAlt = 3;
constexpr int kSocketTcpDatagrams = 4;
constexpr int kSocketTcpDatagrams2 = 5;
constexpr int kSocketWebSocket = 6;

// ReadUpgradeReply's answer while the reply's head is still coming.
constexpr int kUpgradeReplyPending = 3;
// The longest upgrade reply head (and request head) taken.
constexpr size_t kWsMaxHead = 16384;

// ClientState.
constexpr int kClientNew = 0;
constexpr int kClientGreeted = 1;
constexpr int kClientConnected = 2;
constexpr int kClientClosed = 3;
constexpr int kClientAwaitingUpgrade = 4;

// Handshake steps of the asynchronous client machine.
constexpr int kHandshakeStart = 0;
constexpr int kHandshakeAwaitGreeting = 1;
constexpr int kHandshakeAwaitReply = 3;
constexpr int kHandshakeAwaitUpgrade = 4;

// NextPacket (and NextWebSocketMessage) outcomes; Closed: the WebSocket
// connection ends (closed by the peer, or by us for a protocol error);
// Frame: a WebSocket frame that is no message by itself (a control frame or
// a fragment) was taken: it counts against the step's budget as a packet.
enum class PacketCut { Packet, Incomplete, Broken, Closed, Frame };
// Cutting one read into packets: all handed on, the socket freed by its
// server on the way, a stream that can no longer be framed, or the step's
// budget spent (the rest kept, in order, for the next step).
enum class PacketsCut { Done, SocketGone, Broken, Budget };

// What may still be handed on in this step: packets (or datagrams) and bytes.
struct NetPassBudget {
    int packets;
    int64_t bytes;
};
// A read into a packet's own block: not a packet for one, go on reading,
// nothing more waiting, or the peer closed (or failed).
enum class PacketRead { NotTaken, More, Drained, Closed };

uint32_t Net_ReadU32(const uint8_t* bytes);
void Net_WriteU32(uint8_t* bytes, uint32_t value);
// The 12-byte packet header of a payload of size bytes.
void Net_WritePacketHeader(uint8_t* out, uint32_t size);
// The "WRI : " dump of bytes about to be sent, with -networkdebug.
void Net_DumpWrite(const void* bytes, int length);

class kxSocket {
public:
    explicit kxSocket(int kind);
    kxSocket(platform::SocketHandle accepted, int kind, bool withBuffer);
    ~kxSocket();
    kxSocket(const kxSocket&) = delete;
    kxSocket& operator=(const kxSocket&) = delete;

    void AllocReceiveBuffer(int size);
    void FreeBuffers();
    void CloseHandle();
    // UDP for kind 1, TCP otherwise; false when none could be made.
    bool CreateHandle();

    // Stepwise (or with g_network_async_connect set) the connect and the
    // handshake only start; PollConnect carries them on, step by step.
    int Connect(const char* host, int port, bool stepwise = false);
    int ConnectWrap(const char* host, int port, bool framed, bool stepwise = false);
    void PollConnect();

    // The length when all of it was sent or queued, -1 when refused whole
    // (the outgoing queue is full, or the connection failed). Never waits.
    long Write(const void* bytes, int length);
    // As Write, first and then second as one stream of bytes.
    long WriteParts(const void* first, size_t firstLength, const void* second, size_t secondLength);
    // Sends what the queue holds as far as the peer takes it; false when the
    // connection failed or the queue moved nothing for the stall time.
    bool FlushOutgoing();
    void DropOutgoing();
    size_t OutgoingBytes() const { return m_outgoing.size() - m_outgoingHead; }
    long WritePacket(const void* payload, int size);
    int SendTo(const char* host, int port, const void* bytes, int length);
    long SendToPacket(const char* host, int port, const void* payload, int size, bool framed);
    int Broadcast(int port, const void* bytes, int length);

    int Available() const;
    // Count, sender's text and port; -1 when nothing is queued.
    long RecvFrom(uint8_t* buffer, int size);
    int ReadAvailable(int wanted);
    // As ReadAvailable, with the count waiting already asked for.
    int ReadWaiting(int wanted, int waiting);
    // Reads up to wanted bytes within timeoutMs; the count (0 none) and the
    // bytes, valid until the next read.
    int SyncRead(int timeoutMs, int wanted, const uint8_t** data);

    // Reads what the peer sent and hands its packets on (to the server when
    // one owns the socket) within the step's budget (null: a connection's
    // own); false when the peer closed or the stream broke. Not readable:
    // only packets kept from earlier steps are handed on.
    bool ProcessData(kxServer* server, NetPassBudget* pass = nullptr, bool readable = true);
    // Packets read but not yet handed on, for want of budget, or bytes a
    // guessed read took that are still to be cut.
    bool HasBacklog() const { return m_backlog || m_prereadHead < m_preread.size(); }
    // Bytes held for packets not yet complete (pending and large blocks).
    size_t HeldBytes() const;
    void ReceiveDatagrams(NetPassBudget* pass = nullptr);
    // Cuts the next packet from [*cursor, *end), merged with the bytes kept
    // from earlier reads (cursor and end then point into the merged block):
    // Packet gives it and moves the cursor past it;
    // Incomplete keeps the rest for the next read; Broken means the stream
    // can no longer be framed and the connection must go.
    PacketCut NextPacket(const uint8_t** cursor, const uint8_t** end, const uint8_t** packet, size_t* size);
    // A frame of the given opcode around [header, payload): masked when the
    // socket is a client's. The bytes sent, or -1.
    long WriteWebSocketFrameOf(int opcode, const uint8_t* header, size_t headerSize, const void* payload,
                               size_t size);
    // Posts a data event with the packet's payload (header taken off).
    void PostData(size_t size, const uint8_t* bytes);
    // Bytes of a packet being read straight into its own block, and the
    // block's size so far (tests).
    size_t PacketBlockFilled() const { return m_packetBlock ? m_packetFilled : 0; }
    size_t PacketBlockCapacity() const { return m_packetBlock ? m_packetCapacity : 0; }

    int Open();
    int Bind(uint32_t address, int port);
    int Listen(int backlog);
    platform::SocketHandle Accept();
    void ReadPeerName();
    int SetTimeouts(int readMs, int writeMs);
    int SetLingerOn();

    // WebSocket carriage (kind 6).
    long WriteWebSocketFrame(const void* bytes, int length, bool withPacketHeader);
    // False when no request went: no key could be made (the handle is then
    // closed) or the write failed.
    bool SendUpgradeRequest(const char* host, int port);
    // 0 failed (the handle is closed), 1 upgraded, 2 upgraded with the
    // greeting that came along already answered; with no time to wait
    // (timeoutMs 0), kUpgradeReplyPending while the reply's head is not
    // whole yet (its bytes are kept for the next call).
    int ReadUpgradeReply(int timeoutMs, bool framed);
    // Bytes of the upgrade reply waiting and already read.
    int UpgradeBytesWaiting() const;
    // As NextPacket, for the messages of a WebSocket stream: frames are
    // unmasked in place, fragments joined, pings answered. Before the
    // upgrade (or on other kinds) the whole range is one message.
    PacketCut NextWebSocketMessage(const uint8_t** cursor, const uint8_t** end, const uint8_t** message, size_t* size);
    // Whether received bytes are WebSocket frames now.
    bool DecodesFrames() const;
    // Bytes readable now plus those held for an unfinished frame.
    int BytesWaiting() const;

    // Whether received streams carry packet headers that may be split: a
    // framed server's client, or a socket marked framed.
    bool FramedStream() const;
    // Bytes of the stream already waiting behind those being cut (in the
    // kernel, or read ahead).
    bool BytesBehind() const;
    // addressText as a string value, shared by the maps of this socket's
    // events; made again only when the text changed.
    const RValue* AddressValue();

    // What a server's pass reads of each client (polling it, reading a
    // packet into its own block, posting its event, counting what it holds)
    // comes first, in a few lines: a pass over a hundred clients misses
    // fewer of them.
    platform::SocketHandle handle = platform::kInvalidSocket;
    int kind = 0;
    int state = kClientNew;
    int id = -1;
    int port = 0;
    bool debuggerClient = false;

private:
    // Bytes read beyond a spent budget wait in the backlog (below).
    bool m_backlog = false;
    // The last read finished a large packet and nothing was cut since: the
    // next read goes straight into the spare block, without asking what
    // waits first.
    bool m_largeRun = false;
    // m_preread starts with what followed a large packet in its read: its
    // first counted read is that read's rest, never a large read of its own.
    bool m_prereadTail = false;
    // The budget of the step being read (FinishPacketBlock counts on it);
    // meaningful only within ProcessData, which sets it.
    NetPassBudget* m_pass = nullptr;
    // A large packet whose payload is read into the block its event's buffer
    // takes over (its sizes further below).
    uint8_t* m_packetBlock = nullptr;
    // A block kept for the next large packet.
    uint8_t* m_spareBlock = nullptr;
    size_t m_spareCapacity = 0;
    // The block a read in a run of large packets takes (m_largeRun).
    size_t m_guessBlockSize = 0;
    // Bytes such a read took that were no large packet's: taken from the
    // kernel, yet cut read by read as the counted reads would have taken
    // them, [m_prereadHead, end) still to go.
    std::vector<uint8_t> m_preread;
    size_t m_prereadHead = 0;
    // Counted by HeldBytes on every read, as is pendingFrame.
    size_t m_wsAssembled = 0;
    // Bytes accepted for the peer but not yet taken by the kernel, from
    // m_outgoingHead on; when the queue last moved (0: empty).
    std::vector<uint8_t> m_outgoing;
    size_t m_outgoingHead = 0;

public:
    std::vector<uint8_t> pending;
    std::vector<uint8_t> pendingFrame;
    char addressText[64] = {};

private:
    // AddressValue's string (Undefined until asked for) and the text it was
    // made of, next to addressText: telling whether it still holds reads
    // nothing but these lines.
    RValue m_addressValue;
    char m_addressMade[64] = {};

public:
    platform::SocketHandle broadcastHandle = platform::kInvalidSocket;
    int sendFlags = 0;
    uint32_t peerAddress = 0;
    bool connecting = false;
    bool handshakeWanted = false;
    bool framed = false;
    bool handshaking = false;
    bool reliableUdp = false;
    // The stream could no longer be cut into packets: the connection must go.
    bool streamBroken = false;
    bool greetingAnswered = false; // the upgrade reply already carried the greeting
    int handshakeStep = kHandshakeStart;
    // Milliseconds each step of a stepwise handshake may take; 0: the
    // connect time-out setting.
    int handshakeTimeout = 0;
    int64_t stepStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> datagramBuffer;
    std::vector<uint8_t> receive;
    std::vector<uint8_t> sendScratch;
    int otherPort = 0;
    int readTimeout = kSocketDefaultTimeout;
    int writeTimeout = kSocketDefaultTimeout;
    kxServer* owningServer = nullptr;
    // When a server accepted the connection (its handshake deadline runs
    // from here).
    int64_t acceptedAt = 0;

private:
    // Bytes read beyond a spent budget, [m_backlogHead, m_backlogEnd) of
    // m_backlogBytes, cut first in the next step; a step that cuts part of
    // them only moves the head. The block trades places with the read
    // buffer instead of taking a copy.
    std::vector<uint8_t> m_backlogBytes;
    size_t m_backlogHead = 0;
    size_t m_backlogEnd = 0;
    int64_t m_outgoingSince = 0;
    // The large packet in m_packetBlock: payload size, bytes there, bytes the
    // block holds.
    size_t m_packetSize = 0;
    size_t m_packetFilled = 0;
    size_t m_packetCapacity = 0;
    // The merged block NextPacket is cutting, when pending bytes were joined.
    std::vector<uint8_t> m_merged;
    // A fragmented WebSocket message being joined: its bytes so far; once
    // handed on it is emptied at the next call.
    std::vector<uint8_t> m_wsMessage;
    bool m_wsDelivered = false;
    // The upgrade reply is being read: its bytes are not frames.
    bool m_wsRawRead = false;
    // The upgrade reply's bytes read so far, while its head is not whole.
    std::vector<uint8_t> m_wsHead;
    // The Sec-WebSocket-Accept value the server must answer with.
    char m_wsAccept[32] = {};
    // The message being joined is text (its UTF-8 is checked once whole).
    bool m_wsText = false;
    // A fragmented message is started and its final piece has not come: a
    // new data frame may not start, a continuation may follow.
    bool m_wsJoining = false;
    // The latest ping not yet answered: one pong answers a run of pings.
    bool m_wsPongDue = false;
    uint8_t m_wsPongSize = 0;
    uint8_t m_wsPong[125] = {};

    // Whether a packet cut from this stream becomes a data event unchanged.
    bool PacketsGoToEvents(const kxServer* server) const;
    // A read of header and up to ask bytes into the spare block (at least
    // that large); waiting: the count known to wait, SIZE_MAX when not
    // asked. When the read is not one large packet's start, the bytes to cut
    // as usual: the read after its header (put in pending), or what followed
    // a large packet handed on.
    PacketRead StartPacketBlock(size_t ask, size_t waiting, size_t* read, const uint8_t** bytes, size_t* count);
    // The spare block made at least size bytes; false when out of memory.
    bool EnsureSpareBlock(size_t size);
    // The payload size of a large packet whose header waits first, else 0.
    size_t LargePacketWaiting() const;
    PacketRead ContinuePacketBlock(size_t* read);
    // The read after a large packet, into header and spare block with no
    // count asked first: a large packet's start keeps the block; anything
    // else goes to m_preread. NotTaken when nothing was read; *read counts
    // only the bytes not left in m_preread.
    PacketRead GuessPacketBlock(size_t budget, size_t* read);
    // Cuts m_preread as the counted reads would have read it (topped up
    // from the kernel where such a read would have taken more).
    PacketsCut CutPreread(kxServer* server, NetPassBudget* pass);
    // The length of the counted read at the head of m_preread, its bytes
    // all there (taken from the kernel where needed).
    size_t PrereadReadLength(size_t budget);
    // At least want bytes from m_preread's head on, as far as the kernel
    // has them.
    void TakeIntoPreread(size_t want);
    // Copies up to count bytes into the packet block being filled; the count
    // taken, or SIZE_MAX when no memory could be had.
    size_t FillPacketBlock(const uint8_t* bytes, size_t count);
    PacketsCut CutPackets(kxServer* server, const uint8_t* bytes, size_t count, NetPassBudget* pass);
    // Keeps [from, end), after any unfinished packet in pending, as the
    // backlog.
    void KeepBacklog(const uint8_t* from, const uint8_t* end);
    // A read without the waiting count (urgent data let go first): the
    // count, 0 when the peer closed, or -1.
    long ReadBesideUrgent(size_t budget);
    // Moves a large packet's start kept in pending into its own block.
    bool AdoptPendingPacket();
    bool GrowPacketBlock();
    void FinishPacketBlock();
    void DropPacketBlock();
    // Hands a block of payload (MemoryManager-allocated) to a new buffer and
    // posts its data event.
    void PostPayloadBlock(void* block, size_t size);
    // A whole WebSocket message read within timeoutMs; its size (0 none).
    int SyncReadMessage(int timeoutMs, const uint8_t** data);
    // Keeps [from, end) as the start of an unfinished frame.
    void KeepPendingFrame(const uint8_t* from, const uint8_t* end);
    // Answers the latest ping, once.
    void SendDuePong();
    // Sends a close frame with the status (the reason goes to the console);
    // Closed, as the connection ends.
    PacketCut FailWebSocket(int status, const char* reason);
    // Joins the bytes kept from earlier reads (emptied) and [*cursor, *end)
    // in m_merged; cursor and end then point into it.
    void MergeKept(std::vector<uint8_t>* kept, const uint8_t** cursor, const uint8_t** end);
    // Between a synchronous read's tries: serves this process's servers
    // and waits a little for bytes; false once timeoutMs since start passed
    // (or the handle is gone).
    bool WaitToRead(int64_t start, int timeoutMs);
};

// Microseconds of the network's own clock (never faked).
int64_t Net_Now();
