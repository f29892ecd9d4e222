# The shipped build's tree and flags, shared by run.sh (which plays it) and
# bench.sh (which measures it) so that neither reconfigures the other's tree:
# the costly invariant checks are off, as in what a player runs; the tests
# and sanitizer builds of test.sh keep them on in trees of their own.
shipped_build=build/shipped
shipped_flags=(-DCMAKE_BUILD_TYPE=RelWithAsserts -DKAVRO_CHECKS=OFF -DKAVRO_WERROR=ON -DKAVRO_TESTS=OFF
  -DKAVRO_BENCH=ON -DKAVRO_HOST=ON)
