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
