# The system Word reply templates are kept as reviewable XML parts under
# assets/templates/legal (common/ holds the parts the three share) and zipped
# into .docx files at build time. The program reads them from the build folder,
# or from share/tolvan-docs/smart_workspace/assets when installed.
find_program(ZIP_PROGRAM zip REQUIRED)

set(LEGAL_TEMPLATE_SRC ${CMAKE_SOURCE_DIR}/assets/templates/legal)
set(LEGAL_TEMPLATE_OUT ${CMAKE_BINARY_DIR}/smart_workspace/assets)
file(GLOB_RECURSE LEGAL_TEMPLATE_COMMON_FILES CONFIGURE_DEPENDS ${LEGAL_TEMPLATE_SRC}/common/*)

set(LEGAL_TEMPLATE_OUTPUTS)
foreach(stem legal_reply_draft_template legal_reply_bituach_template legal_reply_interior_template)
  set(stage ${CMAKE_BINARY_DIR}/legal_templates/${stem})
  set(out ${LEGAL_TEMPLATE_OUT}/${stem}.docx)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${LEGAL_TEMPLATE_SRC}/common ${stage}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${LEGAL_TEMPLATE_SRC}/${stem} ${stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LEGAL_TEMPLATE_OUT}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${out}
    # -nw: "[Content_Types].xml" is a name, not a pattern. The content types go first.
    COMMAND ${CMAKE_COMMAND} -E chdir ${stage} ${ZIP_PROGRAM} -X -D -q -nw ${out}
            "[Content_Types].xml" _rels/.rels word/document.xml word/_rels/document.xml.rels
            word/styles.xml word/settings.xml
    DEPENDS ${LEGAL_TEMPLATE_SRC}/${stem}/word/document.xml ${LEGAL_TEMPLATE_COMMON_FILES}
    COMMENT "Building ${stem}.docx"
    VERBATIM)
  list(APPEND LEGAL_TEMPLATE_OUTPUTS ${out})
endforeach()

add_custom_target(legal_templates ALL DEPENDS ${LEGAL_TEMPLATE_OUTPUTS})
add_dependencies(tolvan_workspace legal_templates)
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/smart_workspace/domain/deadlines/legal_reply_types.cpp
  PROPERTIES COMPILE_DEFINITIONS TOLVAN_LEGAL_TEMPLATES_DIR="${LEGAL_TEMPLATE_OUT}")
install(FILES ${LEGAL_TEMPLATE_OUTPUTS} DESTINATION share/tolvan-docs/smart_workspace/assets)
