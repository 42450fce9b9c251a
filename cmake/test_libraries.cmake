# The test and benchmark programs link one shared build of the project's libraries
# instead of the static ones the program links. Linked statically, each of them
# carried its own copy of MuPDF (its built-in fonts alone are about 40 MB) and of
# the libraries' debug information; shared, both exist once, and each program's
# link reads only its own objects.
#
# A shared library is made of the very objects of its static twin (no second
# compile), links the shared twins of the libraries its twin uses and MuPDF's
# archives, and offers the same include folders, definitions and public
# libraries. MuPDF stays inside libtolvan_pdf_shared: the engine's own
# definitions that stand in for some of MuPDF's functions are linked the way
# the program links them, ahead of the archive.
# Sanitizer builds keep the static link the program ships with: they build only a few
# test programs, and the sanitizers then see MuPDF linked as it is in the program.
if(TOLVAN_SANITIZE)
  set(shared_test_libraries_default OFF)
else()
  set(shared_test_libraries_default ON)
endif()
option(TOLVAN_SHARED_TEST_LIBRARIES
  "Link the test and benchmark programs against shared builds of the libraries"
  ${shared_test_libraries_default})

set(TOLVAN_LIBRARIES tolvan_platform tolvan_pdf tolvan_workspace tolvan_ui tolvan_service_lib)

# The library a test or benchmark links for `lib`.
function(tolvan_test_library out lib)
  if(TOLVAN_SHARED_TEST_LIBRARIES)
    set(${out} ${lib}_shared PARENT_SCOPE)
  else()
    set(${out} ${lib} PARENT_SCOPE)
  endif()
endfunction()

# Project libraries in a link list become their shared twins; with `interface`,
# what only the static library's own link needs ($<LINK_ONLY:...>, MuPDF) goes.
function(tolvan_twin_links out interface)
  set(links)
  foreach(item IN LISTS ARGN)
    if(item IN_LIST TOLVAN_LIBRARIES)
      list(APPEND links ${item}_shared)
    elseif(interface AND (item MATCHES "^\\$<LINK_ONLY:" OR item STREQUAL "mupdf_static"))
      continue()
    else()
      list(APPEND links ${item})
    endif()
  endforeach()
  set(${out} ${links} PARENT_SCOPE)
endfunction()

function(tolvan_shared_twin lib)
  set(twin ${lib}_shared)
  add_library(${twin} SHARED $<TARGET_OBJECTS:${lib}>)
  set_target_properties(${twin} PROPERTIES AUTOMOC OFF AUTORCC OFF)
  get_target_property(links ${lib} LINK_LIBRARIES)
  get_target_property(public_links ${lib} INTERFACE_LINK_LIBRARIES)
  tolvan_twin_links(private_links FALSE ${links})
  tolvan_twin_links(public_links TRUE ${public_links})
  target_link_libraries(${twin} PRIVATE ${private_links} INTERFACE ${public_links})
  foreach(property IN ITEMS INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(value ${lib} ${property})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${property} ${value})
    endif()
  endforeach()
  # The objects come ready from the static library; its generated sources (moc,
  # resources) must exist before they do.
  add_dependencies(${twin} ${lib})
endfunction()

if(TOLVAN_SHARED_TEST_LIBRARIES)
  foreach(lib IN LISTS TOLVAN_LIBRARIES)
    tolvan_shared_twin(${lib})
  endforeach()
endif()
