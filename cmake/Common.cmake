# One interface target that every target of the project links: language level,
# warnings, strict Qt string defines and, in the sanitizer build, ASan/UBSan.
add_library(mildas_common INTERFACE)
target_compile_features(mildas_common INTERFACE cxx_std_20)
# Only our own sources see these: Qt, GoogleTest and Google Benchmark come in
# as imported targets, whose headers CMake includes as system headers.
target_compile_options(mildas_common INTERFACE
  -Wall -Wextra -Wpedantic
  -Wshadow -Wold-style-cast -Wcast-qual -Wnon-virtual-dtor -Woverloaded-virtual)
target_compile_definitions(mildas_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_NO_KEYWORDS)

if(MILDAS_SANITIZE)
  target_compile_options(mildas_common INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(mildas_common INTERFACE -fsanitize=address,undefined)
endif()

if(MILDAS_FUZZ)
  target_compile_options(mildas_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -g)
  target_link_options(mildas_common INTERFACE -fsanitize=address,undefined)
endif()
