// Differential check of gateway/TelnetCodec against libtelnet 0.21 (Debian 12's
// libtelnet2), the library the gateway session used before: the same random byte
// streams, cut into the same reads, with the tool's own lines sent between them,
// through both; the data handed on and the bytes put on the wire must be equal,
// in the same order. libtelnet gets the option table and the terminal-type answer
// the session gave it. Not part of the build: it needs libtelnet-dev, which
// nothing else does.
//
//   g++ -O2 -std=c++17 -I. tools/telnet_diff.cpp gateway/TelnetCodec.cpp -ltelnet -o /tmp/telnet_diff
//   /tmp/telnet_diff [INPUTS [SEED]]      # prints one summary line; exit 1 and the input on a difference
//
// Inputs after which libtelnet starts inflating (a peer's IAC SB COMPRESS2 IAC SE,
// sent although the option was declined) are counted apart, not compared: the
// codec reads on as plain Telnet there.
#include "gateway/TelnetCodec.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <libtelnet.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

const telnet_telopt_t kTelopts[] = {{TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0}};

// What came out, in order: data 'D', wire 'O', '|' after each read or send;
// adjacent pieces of one kind joined, since how they are cut is not observable.
struct Stream {
    std::vector<std::pair<char, std::string>> items;
    bool inflating = false;
    bool odd = false; // a data event of impossible size
    void add(char kind, const void* p, std::size_t n)
    {
        if (!items.empty() && items.back().first == kind)
            items.back().second.append(static_cast<const char*>(p), n);
        else
            items.emplace_back(kind, std::string(static_cast<const char*>(p), n));
    }
    void mark() { items.emplace_back('|', std::string()); }
};

void libtelnetEvent(telnet_t* t, telnet_event_t* ev, void* self)
{
    Stream& s = *static_cast<Stream*>(self);
    switch (ev->type) {
    case TELNET_EV_DATA:
        if (ev->data.size == 0 || ev->data.size > (1u << 20))
            s.odd = true;
        else
            s.add('D', ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_SEND:
        s.add('O', ev->data.buffer, ev->data.size);
        break;
    case TELNET_EV_TTYPE:
        if (ev->ttype.cmd == TELNET_TTYPE_SEND)
            telnet_ttype_is(t, "dumb");
        break;
    case TELNET_EV_COMPRESS:
        s.inflating = true;
        break;
    default:
        break;
    }
}

struct CodecSink : vx5::TelnetCodec::Sink {
    Stream s;
    void TelnetData(const unsigned char* d, std::size_t n) override { s.add('D', d, n); }
    void TelnetOutput(const unsigned char* d, std::size_t n) override { s.add('O', d, n); }
};

std::string hex(const std::string& s)
{
    std::string r;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}

void dump(const char* who, const Stream& s)
{
    std::printf("%s:\n", who);
    for (const auto& it : s.items)
        std::printf("  %c %s\n", it.first, hex(it.second).c_str());
}

// Bytes that steer a Telnet parser, weighted up; the rest at random.
const unsigned char kSpecial[] = {255, 255, 255, 250, 240, 251, 252, 253, 254, 241, 24, 24, 36, 39, 86, 85,
                                  0,   1,   2,   3,   'P', '\r', '\n'};
const char* const kTokens[] = {
    "\xFF\xFD\x18", "\xFF\xFE\x18", "\xFF\xFB\x18", "\xFF\xFC\x18", "\xFF\xFA\x18\x01\xFF\xF0", "\xFF\xFA\x18\x01",
    "\xFF\xFA\x18", "\xFF\xFA\x24", "\xFF\xFA\x27\x01", "\xFF\xFF", "\xFF", "PASSWORD:", ">OK\r\n", "\xFF\xFD",
    "\xFF\xFB\x01", "\xFF\xFD\x03", "\xFF\xFE\x03", "\xFF\xF0", "\xFF\xF1", "\x02", "\x03", "\x01", "A"};

std::vector<std::string> makeInput(std::mt19937_64& rng, long& longSb)
{
    std::vector<std::string> reads;
    const int count = 1 + static_cast<int>(rng() % 8);
    const unsigned mode = rng() % 100;
    for (int c = 0; c < count; ++c) {
        std::string r;
        std::size_t randomBytes = rng() % 48;
        if (mode < 2 && c == 0) {
            // A subnegotiation around the codec's length limit, with escaped 255s.
            r = std::string("\xFF\xFA", 2) + char(rng() % 2 ? 24 : rng() % 256);
            const std::size_t fill = vx5::TelnetCodec::kSubnegotiationLimit - 4 + rng() % 12;
            for (std::size_t i = 0; i < fill; ++i)
                r += rng() % 8 == 0 ? std::string("\xFF\xFF", 2) : std::string(1, char('a' + rng() % 3));
            ++longSb;
        }
        if (mode >= 50) {
            for (std::size_t n = rng() % 10; n > 0; --n)
                r += kTokens[rng() % (sizeof kTokens / sizeof *kTokens)];
            if (rng() % 4 == 0)
                r += '\0';
            randomBytes = rng() % 4;
        }
        for (std::size_t i = 0; i < randomBytes; ++i) {
            const unsigned p = rng() % 100;
            if (p < 55)
                r += char(kSpecial[rng() % sizeof kSpecial]);
            else if (p < 65)
                r += char(rng() % 40);
            else if (p < 80)
                r += char('A' + rng() % 26);
            else
                r += char(rng() % 256);
        }
        reads.push_back(r);
    }
    return reads;
}

} // namespace

int main(int argc, char** argv)
{
    const long inputs = argc > 1 ? std::atol(argv[1]) : 1000000;
    const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
    std::mt19937_64 rng(seed);
    long compared = 0, inflating = 0, answered = 0, toldType = 0, longSb = 0;
    unsigned long long bytes = 0;
    for (long k = 0; k < inputs; ++k) {
        const std::vector<std::string> reads = makeInput(rng, longSb);
        Stream ref;
        telnet_t* t = telnet_init(kTelopts, libtelnetEvent, 0, &ref);
        CodecSink mine;
        vx5::TelnetCodec codec(mine);
        for (const std::string& r : reads) {
            bytes += r.size();
            telnet_recv(t, r.data(), r.size());
            codec.Receive(reinterpret_cast<const unsigned char*>(r.data()), r.size());
            ref.mark();
            mine.s.mark();
            if (rng() % 4 == 0) { // a line of the tool's, 255s in it
                static const unsigned char line[] = {'a', 255, 'b', 255, 255, '\r'};
                const std::size_t n = 1 + rng() % sizeof line;
                telnet_send(t, reinterpret_cast<const char*>(line), n);
                codec.Send(line, n);
                ref.mark();
                mine.s.mark();
            }
            if (ref.inflating)
                break;
        }
        telnet_free(t);
        if (ref.inflating) {
            ++inflating;
            continue;
        }
        ++compared;
        bool out = false, type = false;
        for (const auto& it : ref.items) {
            if (it.first != 'O')
                continue;
            out = true;
            type = type || it.second.find("\xFF\xFA\x18") != std::string::npos;
        }
        answered += out;
        toldType += type;
        if (ref.items != mine.s.items || ref.odd) {
            std::printf("DIFFERENT: input %ld of seed %lu\n", k, seed);
            for (const std::string& r : reads)
                std::printf("  read %s\n", hex(r.size() > 200 ? r.substr(0, 100) + r.substr(r.size() - 100) : r).c_str());
            dump("libtelnet", ref);
            dump("TelnetCodec", mine.s);
            return 1;
        }
    }
    std::printf("seed %lu: %ld inputs, %ld compared and identical (%ld answered on the wire, %ld with the terminal "
                "type told, %ld with a subnegotiation at the length limit), %ld not compared (libtelnet inflating); "
                "%llu bytes\n",
                seed, inputs, compared, answered, toldType, longSb, inflating, bytes);
    return 0;
}
