// Two instances of this game on one machine talk to each other: the first one to start hosts
// on Port; the second finds the port taken and connects to it instead. They trade Lines chat
// lines, each answering the other's, and then both quit.
const qUInt Port = 27037;
const qUInt Lines = 3;
// Milliseconds after which a game that found no partner gives up.
const qFloat Patience = 20000;

class ChatLine : iNetMessage
{
    String sender;
    String text;
    qUInt number = 0;
    Vector3 position;

    qUByte getType() { return 1; }
}

Control@ control;
NetworkPeer@ peer;
PeerID@ partner;
bool hosting = false;
bool finished = false;
qUInt sent = 0;
qUInt received = 0;
// Counted by the engine: frames may be a fraction of a millisecond apart, too little to add up
// in a float.
Timer@ patience;

void main(Control@ c)
{
    @control = c;
    @peer = NetworkPeer();
    peer.registerMessageClass(ChatLine(), onChatLine);
    hosting = peer.host(Port, 1, onConnectionState);
    if (hosting)
        echo("net demo: hosting on port " + Port);
    else if (peer.connect("127.0.0.1", Port, onConnectionState))
        echo("net demo: connecting to port " + Port);
    else
        stop("net demo: cannot host or connect");
    @patience = c.createTimer(Patience, false);
    patience.elapsed += onPatienceOut;
    patience.start();
}

void onConnectionState(qConnectionState state, PeerID@ id, qInt receipt)
{
    if (state == CS_NEWCONNECTION) {
        echo("net demo: a client joined");
        @partner = id;
        say();
    } else if (state == CS_CONNECTED) {
        echo("net demo: connected to the host");
        @partner = id;
    } else if (state == CS_CLIENTLOST) {
        stop("net demo: the other side left");
    } else {
        stop("net demo: connection state " + int(state));
    }
}

void onChatLine(iNetMessage@ message, PeerID@ from)
{
    ChatLine@ line = cast<ChatLine>(message);
    ++received;
    echo("net demo: " + line.sender + " says \"" + line.text + "\" (" + line.number + ", at " + line.position.x +
         ")");
    if (sent < Lines)
        say();
    // The client has the last word; once it is sent, it leaves, and the host sees it go.
    if (!hosting && received == Lines && sent == Lines)
        stop("net demo: done");
}

void say()
{
    ChatLine line;
    line.sender = hosting ? "host" : "client";
    line.number = ++sent;
    line.text = "line " + line.number;
    line.position = Vector3(line.number, 0, 0);
    peer.send(line, partner, NR_RELIABLE_ORDERED);
}

void onPatienceOut()
{
    if (partner is null)
        stop("net demo: nobody came");
}

void stop(const String &in why)
{
    if (finished)
        return;
    finished = true;
    echo(why);
    peer.shutDown();
    control.quit();
}
