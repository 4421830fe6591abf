# Warning flags for every target of the project.
add_library(kelvadore_warnings INTERFACE)
target_compile_options(kelvadore_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wunused
                       -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(KELVADORE_WERROR)
  target_compile_options(kelvadore_warnings INTERFACE -Werror)
endif()
add_library(kelvadore::warnings ALIAS kelvadore_warnings)
