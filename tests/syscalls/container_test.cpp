// Vectors and hash tables through assembled scripts: the stable sort with a
// bytecode comparator (order, call count, a comparator that empties the
// vector), both kinds of table, required arguments and wrong kinds.
#include "lib/sorthashtable.h"
#include "tests/syscalls/syscall_fixture.h"

namespace {

// The comparator: boxed values compared by their number; entry 1 sorts the
// vector given as argument 0 through the system call, so the callbacks run
// inside a script's call as they do in the game.
const char* kSortScript = R"(
module "sort" statics 2 stack 128
func sort args 3 locals 0
  PUSH_LOCAL 0
  PUSH_LOCAL 1
  PUSH_LOCAL 2
  PUSH_SHORT 1
  SYSCALL 0x0908 4 0
  RETURN
end
func compare args 2 locals 0
  INC_STATIC 0
  PUSH_LOCAL 0
  SYSCALL 0x0023 1 1
  PUSH_LOCAL 1
  SYSCALL 0x0023 1 1
  SUB
  RETURN_VALUE
end
func sort_clearing args 3 locals 0
  PUSH_LOCAL 0
  STORE_STATIC 1
  PUSH_LOCAL 0
  PUSH_LOCAL 1
  PUSH_LOCAL 2
  PUSH_SHORT 3
  SYSCALL 0x0908 4 0
  RETURN
end
func compare_clearing args 2 locals 0
  PUSH_STATIC 1
  SYSCALL 0x0905 1 0
  PUSH_BYTE -1
  RETURN_VALUE
end
)";

class Containers : public SyscallTest {
protected:
    // A vector of boxed values; each box's second word (after the value)
    // does not exist, so equal values are told apart by identity.
    int vector_of(std::initializer_list<int> values, std::vector<_object*>* boxes = nullptr) {
        _vector* v = vector_create();
        for (int x : values) {
            _integer* b = integer_create(x);
            vector_add(v, &b->head);
            if (boxes)
                boxes->push_back(&b->head);
            object_free(&b->head);
        }
        return keep(v);
    }
    std::vector<int> values(int handle) {
        std::vector<int> out;
        auto* v = as<_vector>(handle);
        for (int i = 0; i < v->size; ++i)
            out.push_back(reinterpret_cast<_integer*>(v->items[i])->value);
        return out;
    }
};

TEST_F(Containers, StableSortWithABytecodeComparator) {
    _uivm* vm = load(kSortScript);
    int v = vector_of({3, 1, 2});
    run(vm, 0, {v, 0, 3});
    EXPECT_EQ(values(v), (std::vector<int>{1, 2, 3}));

    std::vector<_object*> boxes;
    int eq = vector_of({2, 1, 2, 1}, &boxes);
    vm->statics->data[0] = 0;
    run(vm, 0, {eq, 0, 4});
    EXPECT_EQ(values(eq), (std::vector<int>{1, 1, 2, 2}));
    auto* ev = as<_vector>(eq);
    EXPECT_EQ(ev->items[0], boxes[1]) << "equal elements keep their order";
    EXPECT_EQ(ev->items[1], boxes[3]);
    EXPECT_EQ(ev->items[2], boxes[0]);
    EXPECT_EQ(ev->items[3], boxes[2]);
    // Insertion: 1 vs 2 moves, 1 vs nothing; 2 vs 2 stops; 1 vs 2, 1 vs 2,
    // 1 vs 1 stops.
    EXPECT_EQ(vm->statics->data[0], 1 + 1 + 3);

    // Only the range moves; a range reaching past the end is cut.
    int part = vector_of({9, 8, 7, 6, 5});
    run(vm, 0, {part, 1, 3});
    EXPECT_EQ(values(part), (std::vector<int>{9, 6, 7, 8, 5}));
    run(vm, 0, {part, 3, 100});
    EXPECT_EQ(values(part), (std::vector<int>{9, 6, 7, 5, 8}));
    vm->statics->data[0] = 0;
    run(vm, 0, {part, 0, 1});
    run(vm, 0, {part, 5, 4});
    run(vm, 0, {0, 0, 4});
    run(vm, 0, {str("x"), 0, 4});
    EXPECT_EQ(vm->statics->data[0], 0) << "nothing to sort, no comparator call";
}

TEST_F(Containers, AComparatorThatEmptiesTheVector) {
    _uivm* vm = load(kSortScript);
    int v = vector_of({4, 3, 2, 1});
    run(vm, 2, {v, 0, 4});
    EXPECT_EQ(as<_vector>(v)->size, 0) << "nothing is written back past the vector's size";
    // The same with elements added back by nobody: the heap check at the end
    // of the test shows the sort's own references were all released.
}

TEST_F(Containers, VectorCalls) {
    int v = sys(0x0900);
    int hv = keep(object_addref(obj(v)));
    int a = str("a");
    int b = str("b");
    sys(0x0902, {hv, a});
    sys(0x0902, {hv, 0});
    EXPECT_EQ(sys(0x0901, {hv}), 1) << "a null element is not added";
    sys(0x0906, {hv, b, 0});
    sys(0x0906, {hv, 0, 0});
    EXPECT_EQ(sys(0x0901, {hv}), 2);
    EXPECT_EQ(obj(sys(0x0904, {hv, 0})), obj(b));
    EXPECT_EQ(sys(0x0904, {hv, 2}), 0);
    EXPECT_EQ(sys(0x0904, {hv, -1}), 0);
    auto* arr = as<_objectarr>(sys(0x0907, {hv}));
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->length, 2);
    EXPECT_EQ(arr->data[1], obj(a));
    sys(0x0903, {hv, 0});
    EXPECT_EQ(obj(sys(0x0904, {hv, 0})), obj(a));
    sys(0x0903, {hv, 7});
    sys(0x0905, {hv});
    EXPECT_EQ(sys(0x0901, {hv}), 0);
    int notVector = keep(objectarr_create(2));
    for (int number : {0x0901, 0x0902, 0x0903, 0x0904, 0x0905, 0x0906, 0x0907})
        EXPECT_EQ(sys(number, {notVector, a, 0}), 0) << std::hex << number;
    EXPECT_EQ(as<_objectarr>(notVector)->data[0], nullptr);
}

TEST_F(Containers, BothKindsOfTable) {
    int sorted = keep(object_addref(obj(sys(0x0A01))));
    int plain = keep(object_addref(obj(sys(0x0A00))));
    int k1 = str("one"), k2 = str("two"), k3 = str("three");
    for (int t : {sorted, plain}) {
        sys(0x0A05, {t, k2, boxed(2)});
        sys(0x0A05, {t, k1, boxed(1)});
        sys(0x0A05, {t, k3, boxed(3)});
        sys(0x0A05, {t, str("gone"), 0});
        sys(0x0A05, {t, 0, boxed(9)});
        EXPECT_EQ(sys(0x0A10, {t}), 3) << "a missing key or value stores nothing";
        EXPECT_EQ(as<_integer>(sys(0x0A06, {t, str("one")}))->value, 1) << "keys match by content";
        EXPECT_EQ(sys(0x0A12, {t, str("three")}), 1);
        EXPECT_EQ(sys(0x0A12, {t, str("four")}), 0);
        EXPECT_EQ(sys(0x0A11, {t, boxed(2)}), 1);
        EXPECT_EQ(sys(0x0A11, {t, 0}), 0);
        EXPECT_EQ(as<_objectarr>(sys(0x0A08, {t}))->length, 3);
        EXPECT_EQ(as<_objectarr>(sys(0x0A09, {t}))->length, 3);
    }
    auto* keys = as<_objectarr>(sys(0x0A08, {sorted}));
    EXPECT_EQ(text_of(reinterpret_cast<_wstring*>(keys->data[0])), "two") << "insertion order";
    EXPECT_EQ(text_of(reinterpret_cast<_wstring*>(keys->data[2])), "three");
    auto* vals = as<_objectarr>(sys(0x0A09, {sorted}));
    EXPECT_EQ(reinterpret_cast<_integer*>(vals->data[1])->value, 1);
    EXPECT_EQ(text(sys(0x0A02, {sorted, 1})), "one");
    EXPECT_EQ(as<_integer>(sys(0x0A03, {sorted, 2}))->value, 3);
    EXPECT_EQ(sys(0x0A02, {plain, 0}), 0) << "a plain table has no positions";
    EXPECT_EQ(sys(0x0A03, {plain, 0}), 0);
    auto* pk = as<_objectarr>(sys(0x0A08, {plain}));
    auto* pv = as<_objectarr>(sys(0x0A09, {plain}));
    for (int i = 0; i < 3; ++i) {
        _object* expected = hashtable_search(as<_hashtable>(plain), pk->data[i]);
        EXPECT_EQ(pv->data[i], expected) << "values follow the keys' order";
        object_free(expected);
    }
    for (int t : {sorted, plain}) {
        sys(0x0A07, {t, str("one")});
        EXPECT_EQ(sys(0x0A10, {t}), 2);
        sys(0x0A04, {t});
        EXPECT_EQ(sys(0x0A10, {t}), 0);
    }
    int notTable = keep(vector_create());
    for (int number : {0x0A02, 0x0A03, 0x0A04, 0x0A05, 0x0A06, 0x0A07, 0x0A08, 0x0A09, 0x0A10, 0x0A11, 0x0A12})
        EXPECT_EQ(sys(number, {notTable, k1, k2}), 0) << std::hex << number;
    EXPECT_EQ(as<_vector>(notTable)->size, 0);
}

}  // namespace
