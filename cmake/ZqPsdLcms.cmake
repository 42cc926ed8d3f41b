# Colour management of the conversion to RGBA (src/convert/icc_to_srgb.cpp):
# with ZQPSD_LCMS=ON the library links Little CMS (Debian: liblcms2-dev,
# shared only, so the library then needs liblcms2.so.2 at run time) and can
# convert through the ICC profile a document embeds. Off, the plain formulas
# are all there is, on every platform alike. Gives the target zqpsd_lcms.
option(ZQPSD_LCMS "Colour-manage the conversion to RGBA with Little CMS (liblcms2-dev)" OFF)

add_library(zqpsd_lcms INTERFACE)
if(ZQPSD_LCMS)
  find_path(ZQPSD_LCMS_INCLUDE_DIR lcms2.h)
  find_library(ZQPSD_LCMS_LIBRARY NAMES lcms2 liblcms2)
  if(NOT ZQPSD_LCMS_INCLUDE_DIR OR NOT ZQPSD_LCMS_LIBRARY)
    message(FATAL_ERROR "ZQPSD_LCMS=ON needs Little CMS (Debian: liblcms2-dev)")
  endif()
  target_include_directories(zqpsd_lcms INTERFACE ${ZQPSD_LCMS_INCLUDE_DIR})
  target_link_libraries(zqpsd_lcms INTERFACE ${ZQPSD_LCMS_LIBRARY})
  target_compile_definitions(zqpsd_lcms INTERFACE ZQPSD_WITH_LCMS)
endif()
