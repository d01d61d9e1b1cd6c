# The built-in fonts and the symbol name tables of kivo_core_graphics, made at
# build time from the Debian font packages (scripts/setup.sh installs them):
# tools/embed_fonts.cpp compresses the font files into the library's data,
# tools/symbol_tables.cpp writes the name tables from the icon fonts'
# code-point lists and tools/apple_symbol_names.txt.

function(kivo_font_file var path)
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "Missing ${path}: install the font packages of scripts/setup.sh")
  endif()
  set(${var} ${path} PARENT_SCOPE)
endfunction()

set(_inter /usr/share/fonts/opentype/inter)
set(_roboto /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
set(_material_design_icons /usr/share/fonts/truetype/materialdesignicons-webfont/materialdesignicons-webfont.ttf)
set(_material_icons /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
# The record ids are the positions in this list.
set(_embedded_fonts
  ${_roboto}/Roboto-Light.ttf
  ${_roboto}/Roboto-LightItalic.ttf
  ${_roboto}/Roboto-Regular.ttf
  ${_roboto}/Roboto-Italic.ttf
  ${_roboto}/Roboto-Medium.ttf
  ${_roboto}/Roboto-MediumItalic.ttf
  ${_roboto}/Roboto-Bold.ttf
  ${_roboto}/Roboto-BoldItalic.ttf
  ${_inter}/InterDisplay-Light.otf
  ${_inter}/InterDisplay-Regular.otf
  ${_inter}/InterDisplay-Medium.otf
  ${_inter}/InterDisplay-SemiBold.otf
  ${_inter}/InterDisplay-Bold.otf
  ${_inter}/Inter-Light.otf
  ${_inter}/Inter-LightItalic.otf
  ${_inter}/Inter-Regular.otf
  ${_inter}/Inter-Italic.otf
  ${_inter}/Inter-Medium.otf
  ${_inter}/Inter-MediumItalic.otf
  ${_inter}/Inter-SemiBold.otf
  ${_inter}/Inter-SemiBoldItalic.otf
  ${_inter}/Inter-Bold.otf
  ${_inter}/Inter-BoldItalic.otf
  ${_material_design_icons}
  ${_material_icons}
)
foreach(_font ${_embedded_fonts})
  kivo_font_file(_checked ${_font})
endforeach()
kivo_font_file(KIVO_MATERIAL_ICONS_MAP /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss)
kivo_font_file(KIVO_MATERIAL_DESIGN_ICONS_MAP /usr/share/fonts-materialdesignicons-webfont/scss/_variables.scss)

# The tools run once per tree: built without the sanitizers of the tree.
foreach(_tool embed_fonts symbol_tables)
  add_executable(kivo_${_tool} ${PROJECT_SOURCE_DIR}/tools/${_tool}.cpp)
  target_compile_options(kivo_${_tool} PRIVATE -O2 -fno-sanitize=all)
  target_link_options(kivo_${_tool} PRIVATE -fno-sanitize=all)
endforeach()
target_link_libraries(kivo_embed_fonts PRIVATE PkgConfig::BROTLIENC Threads::Threads)
target_link_libraries(kivo_symbol_tables PRIVATE PkgConfig::FREETYPE)

set(_out ${PROJECT_BINARY_DIR}/generated/core/text/platform)
file(MAKE_DIRECTORY ${_out}/embedded_fonts)
add_custom_command(OUTPUT ${_out}/embedded_fonts_table.cpp ${_out}/embedded_fonts_data.S
  COMMAND kivo_embed_fonts ${_out}/embedded_fonts_table.cpp ${_out}/embedded_fonts_data.S
    ${_out}/embedded_fonts 9 ${_embedded_fonts}
  DEPENDS kivo_embed_fonts ${_embedded_fonts}
  COMMENT "Compressing the built-in fonts"
  VERBATIM)
add_custom_command(OUTPUT ${_out}/symbol_names.cpp
  COMMAND kivo_symbol_tables ${_out}/symbol_names.cpp ${KIVO_MATERIAL_ICONS_MAP} ${_material_icons}
    ${KIVO_MATERIAL_DESIGN_ICONS_MAP} ${_material_design_icons} ${PROJECT_SOURCE_DIR}/tools/apple_symbol_names.txt
  DEPENDS kivo_symbol_tables ${KIVO_MATERIAL_ICONS_MAP} ${KIVO_MATERIAL_DESIGN_ICONS_MAP} ${_material_icons}
    ${_material_design_icons}
    ${PROJECT_SOURCE_DIR}/tools/apple_symbol_names.txt
  COMMENT "Writing the symbol name tables"
  VERBATIM)
enable_language(ASM)
target_sources(kivo_core_graphics PRIVATE
  ${_out}/embedded_fonts_table.cpp ${_out}/embedded_fonts_data.S ${_out}/symbol_names.cpp)
