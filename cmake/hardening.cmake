# Optimised builds take Debian's hardening flags, as its own packages do:
# fortified libc calls, the stack protector, format checks, full RELRO
# (relro and bindnow) and a position-independent executable. dpkg-buildflags
# says what they are on this machine; where it is missing the same flags are
# spelled out and kept when the compiler takes them. Its -g, -O and path-map
# flags are left out: the build type chooses optimisation and debug data, and
# the source file names in failure reports stay as they are. Neither the
# sanitizer nor the fuzzer builds are hardened: their runtimes check instead.
option(SCRAP_HARDEN "Build optimised builds with the hardening flags of Debian packages" ON)

set(SCRAP_HARDENED OFF)
if(SCRAP_HARDEN AND NOT SCRAP_SANITIZE AND NOT SCRAP_FUZZ AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(SCRAP_HARDENED ON)
endif()

if(SCRAP_HARDENED)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  set(hardening_compile "")
  set(hardening_link "")
  if(DPKG_BUILDFLAGS)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                ${DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
      endif()
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(FILTER flags EXCLUDE REGEX "^-(g[0-9a-z]*|O[0-9a-z]*|f(file|debug|macro)-prefix-map=.*)$")
      if(kind STREQUAL LDFLAGS)
        list(APPEND hardening_link ${flags})
      else()
        list(APPEND hardening_compile ${flags})
      endif()
    endforeach()
    set(hardening_source "dpkg-buildflags")
  else()
    include(CheckCXXCompilerFlag)
    include(CheckLinkerFlag)
    # -Werror=format-security is only taken together with -Wformat.
    set(CMAKE_REQUIRED_FLAGS -Wformat)
    foreach(flag -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
      string(MAKE_C_IDENTIFIER "SCRAP_HAS${flag}" has)
      check_cxx_compiler_flag(${flag} ${has})
      if(${has})
        list(APPEND hardening_compile ${flag})
      endif()
    endforeach()
    unset(CMAKE_REQUIRED_FLAGS)
    foreach(flag -Wl,-z,relro -Wl,-z,now)
      string(MAKE_C_IDENTIFIER "SCRAP_HAS${flag}" has)
      check_linker_flag(CXX ${flag} ${has})
      if(${has})
        list(APPEND hardening_link ${flag})
      endif()
    endforeach()
    set(hardening_source "built-in list (no dpkg-buildflags)")
  endif()
  add_compile_options(${hardening_compile})
  add_link_options(${hardening_link})

  # PIE on every compiler, not only where it is the compiler's default.
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  string(JOIN " " shown ${hardening_compile} ${hardening_link})
  message(STATUS "Hardening from ${hardening_source}: ${shown} -fPIE -pie")
endif()
