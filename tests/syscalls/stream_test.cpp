// The stream and segment families through assembled scripts: sizes and
// round trips, reads past the end, segments made, sent, queued and offered
// on the next tick from their first field, and wrong kinds of handle.
#include "framework/gameservices.h"
#include "kavro/ua/uasegment.h"
#include "lib/streams.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

using Streams = SyscallTest;

TEST_F(Streams, WriteThenReadBack) {
    // The answer of a call is a temporary; the extra reference and keep() give a handle that lasts
    // over the calls that follow.
    int out = keep(object_addref(obj(sys(0x0603))));
    ASSERT_NE(obj(out), nullptr) << "a new output stream";
    sys(0x0609, {out, -2});
    sys(0x0610, {out, 0x12345});
    // Four bytes for the int and two for the short, as 0x12345 is cut to 0x2345.
    EXPECT_EQ(sys(0x0614, {out}), 6) << "an int and a short";
    sys(0x0612, {out, 0x1FF});
    sys(0x0613, {out, 0x100});
    sys(0x0613, {out, 7});
    sys(0x0611, {out, str("h\xC3\xA9")});
    int bytes = sys(0x0615, {out});
    ASSERT_NE(bytes, 0);
    int raw = keep(object_addref(obj(bytes)));
    int in = keep(object_addref(obj(sys(0x0602, {raw}))));
    EXPECT_EQ(sys(0x0604, {in}), -2);
    EXPECT_EQ(sys(0x0605, {in}), 0x2345);
    EXPECT_EQ(sys(0x0606, {in}), -1) << "the byte 0xFF, signed";
    EXPECT_EQ(sys(0x0607, {in}), 0) << "the low byte of 0x100 is 0";
    EXPECT_EQ(sys(0x0607, {in}), 1);
    // What is left is the text: a length of two bytes, then h, 0xC3 and 0xA9.
    EXPECT_EQ(sys(0x0618, {in}), 5);
    EXPECT_EQ(text(sys(0x0608, {in})), "h\xC3\xA9");
    // At the end, a byte and an int both answer -1, so a script cannot tell the int from a stored
    // -1; a text answers null.
    EXPECT_EQ(sys(0x0600, {in}), -1) << "at the end";
    EXPECT_EQ(sys(0x0604, {in}), -1);
    EXPECT_EQ(sys(0x0608, {in}), 0);

    int copy = keep(bytearr_create(3));
    int in2 = keep(object_addref(obj(sys(0x0602, {raw}))));
    sys(0x0616, {in2, copy});
    EXPECT_EQ(as<_bytearr>(copy)->data[0], -1);
    // The stream begins FF FF FF FE 23 45. The array took the first three bytes, so the next two
    // are FE 23, read high byte first and without a sign.
    EXPECT_EQ(sys(0x0601, {in2}), 0xFE23);
    int out2 = keep(reinterpret_cast<_object*>(OutputStream_Create()));
    sys(0x0617, {out2, copy});
    EXPECT_EQ(sys(0x0614, {out2}), 3);
}

TEST_F(Streams, WrongKindsOfStream) {
    int out = keep(reinterpret_cast<_object*>(OutputStream_Create()));
    _bytearr* b = bytearr_create(4);
    // A value other than 0, so that the read at the end of the test can tell an untouched stream
    // from a refused call.
    b->data[0] = 9;
    int in = keep(reinterpret_cast<_object*>(InputStream_Create_FromByteArray(b)));
    object_free(&b->head);
    int s = str("x");
    // The reading calls get an output stream here and the writing calls an input stream below:
    // both are streams, but of the wrong direction.
    for (int number : {0x0600, 0x0601, 0x0604, 0x0605, 0x0606, 0x0607, 0x0608, 0x0618})
        EXPECT_EQ(sys(number, {out, 0}), 0) << std::hex << number;
    for (int number : {0x0609, 0x0610, 0x0612, 0x0613, 0x0614, 0x0615})
        EXPECT_EQ(sys(number, {in, 1}), 0) << std::hex << number;
    sys(0x0611, {out, keep(intarr_create(1))});
    sys(0x0617, {out, s});
    sys(0x0616, {in, s});
    EXPECT_EQ(sys(0x0614, {out}), 0) << "nothing was written";
    EXPECT_EQ(sys(0x0600, {in}), 9) << "nothing was read";
    EXPECT_EQ(sys(0x0602, {s}), 0);
}

// Returns the segment's bytes as unsigned values, so they compare directly with constants such as
// 0xF4. A null array gives an empty vector, and the array is released here.
std::vector<uint8_t> buffer_of(_UASegment* seg) {
    _bytearr* b = UASegment_ToByteArray(seg);
    std::vector<uint8_t> out;
    for (int i = 0; b && i < b->length; ++i)
        out.push_back(static_cast<uint8_t>(b->data[i]));
    object_free(reinterpret_cast<_object*>(b));
    return out;
}

TEST_F(Streams, SegmentsMadeWrittenAndRead) {
    int plain = sys(0x0800, {500, 0});
    auto* seg = as<_UASegment>(plain);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(sys(0x0827, {plain}), -1);
    // Written fields reach the buffer with this flush, so it has to come before the bytes are
    // looked at.
    UASegment_flush_out(seg);
    std::vector<uint8_t> head = buffer_of(seg);
    ASSERT_GE(head.size(), 2u);
    // The type comes first, high byte before low: 500 is 0x01F4.
    EXPECT_EQ(head[0], 0x01);
    EXPECT_EQ(head[1], 0xF4);

    int asked = keep(object_addref(obj(sys(0x0800, {500, 1}))));
    int id = sys(0x0827, {asked});
    EXPECT_NE(id, -1);
    std::vector<uint8_t> withId = buffer_of(as<_UASegment>(asked));
    ASSERT_GE(withId.size(), 6u);
    // A segment made with an id carries it in the four bytes after the type, again with the high
    // byte first.
    EXPECT_EQ(static_cast<int>(withId[2] << 24 | withId[3] << 16 | withId[4] << 8 | withId[5]), id);

    // Types are sixteen signed bits, so 0x9000 comes back as 36864 - 65536 = -28672. Null answers
    // -1, another kind of object 0.
    EXPECT_EQ(sys(0x0801, {sys(0x0800, {0x9000, 0})}), -28672);
    EXPECT_EQ(sys(0x0801, {0}), -1);
    EXPECT_EQ(sys(0x0801, {str("x")}), 0);

    // Fields written, then the segment turned round and read from the start.
    int w = keep(object_addref(obj(sys(0x0800, {77, 0}))));
    sys(0x0808, {w, 123456});
    sys(0x0809, {w, -3});
    sys(0x0810, {w, str("ok")});
    sys(0x0811, {w, 0x180});
    sys(0x0811, {w, 2});
    sys(0x0812, {w, 0x100});
    sys(0x0812, {w, 5});
    _intarr* ints = intarr_create(2);
    ints->data[0] = 5;
    ints->data[1] = -6;
    sys(0x0818, {w, keep(ints)});
    sys(0x0822, {w, keep(bytearr_create(3))});
    _shortarr* shorts = shortarr_create(2);
    shorts->data[0] = -2;
    shorts->data[1] = 0x7FFF;
    sys(0x0819, {w, keep(shorts)});
    _booleanarr* flags = booleanarr_create(3);
    flags->data[0] = 1;
    flags->data[2] = 1;
    sys(0x0821, {w, keep(flags)});
    _objectarr* strings = objectarr_create(2);
    _wstring* first = string_create4("one");
    objectarr_set(strings, 0, &first->head);
    object_free(&first->head);
    _wstring* second = string_create4("t\xC3\xA9");
    objectarr_set(strings, 1, &second->head);
    object_free(&second->head);
    sys(0x0820, {w, keep(strings)});
    UASegment_flush(as<_UASegment>(w));
    // The flush turns the segment to reading from its very start, so the type has to be taken off
    // before the script's reads. From there on the reads must follow the order of the writes.
    EXPECT_EQ(UASegment_readShort(as<_UASegment>(w)), 77);
    EXPECT_EQ(sys(0x0803, {w}), 123456);
    EXPECT_EQ(sys(0x0804, {w}), -3);
    EXPECT_EQ(text(sys(0x0807, {w})), "ok");
    // 0x180 keeps its low byte 0x80, which is -128 when signed.
    EXPECT_EQ(sys(0x0805, {w}), -128);
    // This is the 2 written as a byte, read here as a flag. The flag written as 5 further on was
    // stored as 1 and does read as true.
    EXPECT_EQ(sys(0x0806, {w}), 0) << "only the byte 1 reads as true";
    EXPECT_EQ(sys(0x0806, {w}), 0) << "the low byte of 0x100 was written";
    EXPECT_EQ(sys(0x0806, {w}), 1);
    auto* back = as<_intarr>(sys(0x0813, {w}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->data[1], -6);
    EXPECT_EQ(as<_bytearr>(sys(0x0815, {w}))->length, 3);
    auto* shortsBack = as<_shortarr>(sys(0x0814, {w}));
    ASSERT_NE(shortsBack, nullptr);
    ASSERT_EQ(shortsBack->length, 2);
    EXPECT_EQ(shortsBack->data[0], -2);
    EXPECT_EQ(shortsBack->data[1], 0x7FFF);
    auto* flagsBack = as<_booleanarr>(sys(0x0816, {w}));
    ASSERT_NE(flagsBack, nullptr);
    ASSERT_EQ(flagsBack->length, 3);
    EXPECT_EQ(std::vector<int>(flagsBack->data, flagsBack->data + 3), (std::vector<int>{1, 0, 1}));
    auto* stringsBack = as<_objectarr>(sys(0x0817, {w}));
    ASSERT_NE(stringsBack, nullptr);
    ASSERT_EQ(stringsBack->length, 2);
    EXPECT_EQ(text_of(reinterpret_cast<_wstring*>(stringsBack->data[1])), "t\xC3\xA9");
    // A segment answers 0 past its end, where the input stream answers -1.
    EXPECT_EQ(sys(0x0803, {w}), 0) << "past the end";
    EXPECT_EQ(sys(0x0813, {w}), 0);

    sys(0x0825, {w, 1});
    EXPECT_EQ(as<_UASegment>(w)->handled, 1);
    sys(0x0825, {w, 2});
    EXPECT_EQ(as<_UASegment>(w)->handled, 0);
    sys(0x0828, {w, 0x103});
    EXPECT_EQ(as<_UASegment>(w)->received, 3);
}

TEST_F(Streams, CountedBytesTakeWidthsOneToFour) {
    _UASegment* seg = UASegment_create1(9);
    // The fields are a count of 2 and two bytes, so a width of 1 reads the count from one byte and
    // returns AA BB.
    UASegment_writeByte(seg, 2);
    UASegment_writeByte(seg, 0xAA);
    UASegment_writeByte(seg, 0xBB);
    UASegment_flush(seg);
    UASegment_readShort(seg);
    int h = keep(seg);
    auto* two = as<_bytearr>(sys(0x0831, {h, 1}));
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->length, 2);
    for (int width : {0, 5, -1, 0x7FFFFFFF}) {
        // Rewound to just after the type each time, so a refusal comes from the width and not from
        // bytes already used up.
        sys(0x0802, {h});
        EXPECT_EQ(sys(0x0831, {h, width}), 0) << width;
    }
    // A count larger than the bytes left is refused before anything is made.
    sys(0x0802, {h});
    // Just three bytes, 02 AA BB, follow the type, one fewer than a count of four bytes needs.
    EXPECT_EQ(sys(0x0831, {h, 4}), 0);
}

TEST_F(Streams, WrongKindsOfSegment) {
    int s = str("x");
    int seg = keep(object_addref(obj(sys(0x0800, {1, 0}))));
    for (int number : {0x0802, 0x0803, 0x0807, 0x0808, 0x0813, 0x0823, 0x0825, 0x0826, 0x0827, 0x0829, 0x0831})
        EXPECT_EQ(sys(number, {s, 1}), 0) << std::hex << number;
    sys(0x0810, {seg, keep(intarr_create(1))});
    sys(0x0818, {seg, s});
    sys(0x0819, {seg, keep(intarr_create(1))});
    sys(0x0820, {seg, s});
    sys(0x0821, {seg, s});
    sys(0x0822, {seg, s});
    // The type takes two bytes, so any field written by a refused call would show in the size.
    EXPECT_EQ(buffer_of(as<_UASegment>(seg)).size(), 2u) << "only the type was written";
}

int g_firstField = 0;
int g_offers = 0;
// offer is stored as a plain function, so the reader VM and its results are passed through these
// globals.
_uivm* g_reader = nullptr;

void offer(_GTLManager*, _UASegment* segment) {
    ++g_offers;
    // As a program does before its packet entry, the segment is rewound to
    // just after its type; the script then takes it and reads it.
    UASegment_reset(segment);
    // The reader runs inside the dispatch, since the call that fetches the current segment finds
    // one only then.
    g_firstField = uivm_callback_by_id(g_reader, 0, nullptr);
}

TEST_F(Streams, QueuedSegmentIsOfferedOnTheNextTickFromItsFirstField) {
    TestGame* game = make_game();
    // The reader fetches the current segment, reads one int from it and returns that.
    g_reader = load("module \"reader\" stack 16\nfunc f args 0 locals 0\nSYSCALL 0x0824 0 1\n"
                    "SYSCALL 0x0803 1 1\nRETURN_VALUE\nend\n");
    // The writer makes a segment of type 321 without an id, writes 987654 as its first field and
    // queues it.
    _uivm* writer = load("module \"writer\" stack 16\nfunc f args 0 locals 1\nPUSH_SHORT 321\nPUSH_BYTE 0\n"
                         "SYSCALL 0x0800 2 1\nSTORE_LOCAL 0\nPUSH_LOCAL 0\nPUSH_INT 987654\nSYSCALL 0x0808 2 0\n"
                         "PUSH_LOCAL 0\nSYSCALL 0x0826 1 0\nRETURN\nend\n");
    GameServices saved = g_gameServices;
    g_gameServices.progs.handleSegment = offer;
    // offer ignores its manager, so the fixture's address serves as a non-null pointer; it is
    // cleared again before the test ends.
    game->gtlManager = reinterpret_cast<_GTLManager*>(this);
    g_offers = 0;
    run(writer, 0);
    EXPECT_EQ(g_offers, 0) << "nothing is offered before the tick";
    EXPECT_EQ(sys(0x0824), 0) << "no segment between dispatches";
    game->cycleSegments();
    EXPECT_EQ(g_offers, 1);
    EXPECT_EQ(g_firstField, 987654);
    game->gtlManager = nullptr;
    g_gameServices = saved;
}

}  // namespace
