# The library's export table, the one list of its exported names: fixed
# ordinals, undecorated names, and three second names that lead to the same
# function as their partner.
#
# Each entry: ordinal, name, bytes of arguments (the __stdcall decoration on
# 32-bit x86), and the function whose body the name exports.
set(ZQPSD_EXPORT_TABLE
  "1 ZqPsdLoad_GetVersion 0 ZqPsdLoad_GetVersion"
  "2 ZqPsdLoad_Open 12 ZqPsdLoad_Open"
  "3 ZqPsdLoad_Close 0 ZqPsdLoad_Close"
  "4 ZqPsdLoad_GetLayerCount 0 ZqPsdLoad_GetLayerCount"
  "5 ZqPsdLoad_GetImageInfo 4 ZqPsdLoad_GetImageInfo"
  "6 ZqPsdLoad_GetImage 16 ZqPsdLoad_GetImage"
  "7 ZqPsdLoad_UnderScan 12 ZqPsd_UnderScan"
  "8 ZqPsdLoad_Minimize 8 ZqPsd_Minimize"
  "9 ZqPsd_GetVersion 0 ZqPsdLoad_GetVersion"
  "10 ZqPsd_UnderScan 12 ZqPsd_UnderScan"
  "11 ZqPsd_Minimize 8 ZqPsd_Minimize"
  "12 ZqPsdSave_Open 12 ZqPsdSave_Open"
  "13 ZqPsdSave_Close 0 ZqPsdSave_Close"
  "14 ZqPsdSave_SetImage 12 ZqPsdSave_SetImage"
  "15 ZqPsdSave_SetLayer 8 ZqPsdSave_SetLayer"
  # The document API (zqpsd_document.h).
  "16 zqpsd_open_file 8 zqpsd_open_file"
  "17 zqpsd_open_memory 12 zqpsd_open_memory"
  "18 zqpsd_close 4 zqpsd_close"
  "19 zqpsd_get_document_info 8 zqpsd_get_document_info"
  "20 zqpsd_get_layer_info 12 zqpsd_get_layer_info"
  "21 zqpsd_get_layer_name 20 zqpsd_get_layer_name"
  "22 zqpsd_read_layer 24 zqpsd_read_layer"
  "23 zqpsd_read_composite 20 zqpsd_read_composite"
  "24 zqpsd_read_layer_mask 20 zqpsd_read_layer_mask"
  "25 zqpsd_writer_create 20 zqpsd_writer_create"
  "26 zqpsd_writer_add_layer 20 zqpsd_writer_add_layer"
  "27 zqpsd_writer_begin_group 8 zqpsd_writer_begin_group"
  "28 zqpsd_writer_end_group 4 zqpsd_writer_end_group"
  "29 zqpsd_writer_set_composite 20 zqpsd_writer_set_composite"
  "30 zqpsd_writer_close 4 zqpsd_writer_close"
  "31 zqpsd_writer_discard 4 zqpsd_writer_discard"
  "32 zqpsd_get_version 0 zqpsd_get_version"
  "33 zqpsd_last_error 8 zqpsd_last_error"
  "34 zqpsd_writer_add_layer_ex 24 zqpsd_writer_add_layer_ex"
  "35 zqpsd_writer_begin_group_ex 12 zqpsd_writer_begin_group_ex"
  "36 zqpsd_writer_create_from 16 zqpsd_writer_create_from"
  "37 zqpsd_writer_copy_layer 16 zqpsd_writer_copy_layer"
  "38 zqpsd_get_format 8 zqpsd_get_format"
  "39 zqpsd_get_layer_details 12 zqpsd_get_layer_details"
  "40 zqpsd_read_layer_native 20 zqpsd_read_layer_native"
  "41 zqpsd_read_composite_native 16 zqpsd_read_composite_native"
  "42 zqpsd_read_plane 24 zqpsd_read_plane"
  "43 zqpsd_get_channel_name 20 zqpsd_get_channel_name"
  "44 zqpsd_render 20 zqpsd_render"
)

# ZQPSD_EXPORT_NAMES: the exported names, sorted.
set(ZQPSD_EXPORT_NAMES)
foreach(row IN LISTS ZQPSD_EXPORT_TABLE)
  string(REPLACE " " ";" entry "${row}")
  list(GET entry 1 name)
  list(APPEND ZQPSD_EXPORT_NAMES ${name})
endforeach()
list(SORT ZQPSD_EXPORT_NAMES)

# zqpsd_write_def_files(LINK_DEF PUBLIC_DEF)
# LINK_DEF: the module definition that links the DLL. On 32-bit x86 it names
# the decorated __stdcall symbols and the link kills the decoration
# (--kill-at), so the table holds the plain names.
# PUBLIC_DEF: plain names and ordinals, for building an import library with
# other tools (MSVC's lib /def:, dlltool).
function(zqpsd_write_def_files link_def public_def)
  set(link "LIBRARY zqpsd.dll\nEXPORTS\n")
  set(public "LIBRARY zqpsd.dll\nEXPORTS\n")
  foreach(row IN LISTS ZQPSD_EXPORT_TABLE)
    string(REPLACE " " ";" entry "${row}")
    list(GET entry 0 ordinal)
    list(GET entry 1 name)
    list(GET entry 2 bytes)
    list(GET entry 3 body)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
      set(symbol "${name}@${bytes}")
      set(target "${body}@${bytes}")
    else()
      set(symbol "${name}")
      set(target "${body}")
    endif()
    if(name STREQUAL body)
      string(APPEND link "  ${symbol} @${ordinal}\n")
    else()
      string(APPEND link "  ${symbol} = ${target} @${ordinal}\n")
    endif()
    string(APPEND public "  ${name} @${ordinal}\n")
  endforeach()
  file(GENERATE OUTPUT ${link_def} CONTENT "${link}")
  file(GENERATE OUTPUT ${public_def} CONTENT "${public}")
endfunction()

# zqpsd_write_version_script(PATH): the ELF linker's version script that
# exports exactly the table's names, so that no symbol of a template the
# library instantiates (type information of the standard library's shared
# pointers, say) leaves it.
function(zqpsd_write_version_script path)
  set(script "{\n  global:\n")
  foreach(name IN LISTS ZQPSD_EXPORT_NAMES)
    string(APPEND script "    ${name};\n")
  endforeach()
  string(APPEND script "  local:\n    *;\n};\n")
  file(WRITE ${path} "${script}")
endfunction()
