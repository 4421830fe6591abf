# Warning flags for every target of the project. -Wnull-dereference is left out: GCC 12 reports it
# from inside the standard library's and Asio's inlined code, where the pointers are valid.
add_library(kelvadore_warnings INTERFACE)
target_compile_options(kelvadore_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                       -Woverloaded-virtual -Wimplicit-fallthrough)
if(KELVADORE_WERROR)
  target_compile_options(kelvadore_warnings INTERFACE -Werror)
endif()
add_library(kelvadore::warnings ALIAS kelvadore_warnings)
