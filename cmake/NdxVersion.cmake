# ndx_version_note(target): puts the suite's ProductVersion and PrivateBuild into the
# target as ELF notes (owner "Nuvadex", type 1 and 2, NUL-ended text), so the installed
# version of a program or library can be read without loading it.
set(NDX_PRODUCT_VERSION "" CACHE STRING "ProductVersion of every built file (default: the project version as four numbers)")
set(NDX_PRIVATE_BUILD "0" CACHE STRING "PrivateBuild number of every built file")

# ndx_version_text(out): the ProductVersion the notes carry.
function(ndx_version_text out)
  set(ver "${NDX_PRODUCT_VERSION}")
  if(ver STREQUAL "")
    set(ver "${CMAKE_PROJECT_VERSION}")
    string(REPLACE "." ";" parts "${ver}")
    list(LENGTH parts n)
    while(n LESS 4)
      string(APPEND ver ".0")
      math(EXPR n "${n} + 1")
    endwhile()
  endif()
  set(${out} "${ver}" PARENT_SCOPE)
endfunction()

function(ndx_version_note target)
  ndx_version_text(ver)
  foreach(v ver NDX_PRIVATE_BUILD)
    if(NOT "${${v}}" MATCHES "^[0-9A-Za-z.,_ -]*$")
      message(FATAL_ERROR "ndx_version_note: ${v} may hold only letters, digits and . , _ - and blanks")
    endif()
  endforeach()
  set(src ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_note.cpp)
  # Top-level assembly, so no compiler instrumentation (such as ASan's red zones around
  # globals) can pad the notes.
  file(CONFIGURE OUTPUT ${src} CONTENT [=[
__asm__(".pushsection .note.nuvadex.version,\"a\",%note\n"
        ".balign 4\n"
        ".long 8\n .long 2f - 1f\n .long 1\n .asciz \"Nuvadex\"\n"
        "1: .asciz \"@ver@\"\n"
        "2: .balign 4\n"
        ".long 8\n .long 4f - 3f\n .long 2\n .asciz \"Nuvadex\"\n"
        "3: .asciz \"@NDX_PRIVATE_BUILD@\"\n"
        "4: .balign 4\n"
        ".popsection\n");
]=] @ONLY)
  # Only the notes: a target's precompiled header would just slow this file down.
  set_source_files_properties(${src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${src})
endfunction()
