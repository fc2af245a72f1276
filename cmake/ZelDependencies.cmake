# Every dependency is a Debian package installed by scripts/setup.
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS filesystem thread regex date_time system)
find_package(GTest REQUIRED)
find_package(Protobuf 3.21 REQUIRED)
find_package(benchmark QUIET)
find_package(PkgConfig REQUIRED)
include(GoogleTest)
