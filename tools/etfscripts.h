// Script programs in the text form of etf_assemble, shared by the
// interpreter's tests and its benchmark so that both run the same code.
#pragma once

// main(n) gives fib(n) by the plain double recursion: the functions "main"
// and "fib", to follow a module line (recursion to depth n needs a stack of
// about 4 n words).
inline constexpr const char* kEtfFibFunctions = R"(
func main args 1 locals 0
  PUSH_LOCAL 0
  CALL 1 @fib
  RETURN_VALUE
end
func fib args 1 locals 0
  PUSH_LOCAL 0
  LT_BYTE 2
  JUMP_IF_FALSE recurse
  PUSH_LOCAL 0
  RETURN_VALUE
recurse:
  PUSH_LOCAL_MINUS 0 1
  CALL 1 @fib
  PUSH_LOCAL_MINUS 0 2
  CALL 1 @fib
  ADD
  RETURN_VALUE
end
)";

// The instructions one call of fib runs when it returns at once (n < 2) and
// when it recurses.
constexpr int kEtfFibLeafInsns = 5;
constexpr int kEtfFibRecurseInsns = 9;
