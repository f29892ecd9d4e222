// Seed corpus for the resource answers target: requests followed by their
// answers whole, in parts (in order, out of order, restarted), the version
// sync replies of each mode, and answers nobody asked for.
#include <string>
#include <vector>

#include "tools/ctnwriter.h"
#include "tools/seedfile.h"

namespace {

using fixtures::BeWriter;
using fixtures::Bytes;

// One record: its kind (0 request, 1 whole, 2 part, 3 sync reply) and body.
void record(Bytes& out, int kind, const Bytes& body) {
    out.push_back(static_cast<uint8_t>(kind));
    // The length is 16 bits, high byte first, so a body may hold at most 65535 bytes. The body
    // "s.etf" is preceded by 0 and 5.
    out.push_back(static_cast<uint8_t>(body.size() >> 8));
    out.push_back(static_cast<uint8_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The size field is taken from data, so it agrees with the bytes that follow unless a caller cuts
// the result afterwards.
Bytes whole(const std::string& name, int version, const Bytes& data) {
    BeWriter w;
    w.utf(name).u32(version).u32(static_cast<uint32_t>(data.size())).bytes(data);
    return w.take();
}

// The count of parts comes before the part's number, and the callers number parts from 1.
Bytes part(const std::string& name, int version, int count, int number, const Bytes& data) {
    BeWriter w;
    w.utf(name).u32(version).u32(static_cast<uint32_t>(count)).u32(static_cast<uint32_t>(number));
    w.u32(static_cast<uint32_t>(data.size())).bytes(data);
    return w.take();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    const std::string dir = argv[1];
    bool ok = true;
    Bytes a;
    record(a, 0, text("s.etf"));
    record(a, 1, whole("s.etf", 4, {1, 2, 3}));
    record(a, 0, text("j.jpg"));
    record(a, 1, whole("j.jpg", 2, {9}));
    // The write stands before ok in the condition, so a later seed is still written after an
    // earlier one failed.
    ok = fixtures::write_seed(dir, "whole", a) && ok;

    Bytes p;
    Bytes request = text("m.pec");
    // The target reads a first byte with its top bit set as a request in parts and passes on the
    // low seven bits, here 42, ahead of the name.
    request.insert(request.begin(), 0x80 | 42);
    record(p, 0, request);
    // Parts 1, 3 and 2 of three arrive out of order. Then the count changes to two for the same
    // name and version, and the numbering starts again at 1.
    record(p, 2, part("m.pec", 3, 3, 1, {1, 2}));
    record(p, 2, part("m.pec", 3, 3, 3, {5}));
    record(p, 2, part("m.pec", 3, 3, 2, {3, 4}));
    record(p, 2, part("m.pec", 3, 2, 1, {7}));
    record(p, 2, part("m.pec", 3, 2, 2, {8}));
    ok = fixtures::write_seed(dir, "parts", p) && ok;

    Bytes s;
    BeWriter zero;
    // After the mode byte 0 come the same fields as in part(): name, version 6, two parts, number
    // 1, one data byte.
    zero.u8(0).utf("x.png").u32(6).u32(2).u32(1).u32(1).u8(7);
    zero.u8(1).u16(2).u16(3).u32(4).u32(5);
    record(s, 3, zero.take());
    BeWriter zeroEnd;
    zeroEnd.u8(0).utf("x.png").u32(6).u32(2).u32(2).u32(1).u8(8);
    record(s, 3, zeroEnd.take());
    BeWriter one;
    // The 3 matches the three name and version pairs that follow, so a new pair needs a higher
    // count.
    one.u8(1).u16(3).utf("x.png").u32(7).utf("s.etf").u32(4).utf("../up").u32(1);
    record(s, 3, one.take());
    record(s, 3, BeWriter().u8(2).take());
    ok = fixtures::write_seed(dir, "sync", s) && ok;

    Bytes stray;
    record(stray, 1, whole("nobody.ctn", 1, {1}));
    record(stray, 2, part("nobody.ctn", 1, 1, 1, {1}));
    record(stray, 1, whole("../up.ctn", 1, {1}));
    Bytes cut = whole("c.ruk", 1, {1, 2, 3, 4});
    // Drops two of the four data bytes while the size field still says 4. The record's own length
    // is taken after the cut, so only the answer inside is short.
    cut.resize(cut.size() - 2);
    record(stray, 0, text("c.ruk"));
    record(stray, 1, cut);
    ok = fixtures::write_seed(dir, "stray", stray) && ok;
    // The exit code is 1 if a single seed could not be written.
    return ok ? 0 : 1;
}
