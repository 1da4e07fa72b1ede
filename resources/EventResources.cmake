# Generates, from the instrumentation manifest, what the message compiler would make of it:
#   FerrowKestromEventDescriptors.cpp  the provider GUID and one EVENT_DESCRIPTOR per event, for the module
#   FerrowKestromEventMessages.h       the message table (event texts, display name, channel and level
#                                      names), for programs that render the module's events
# Runs at configure time; the manifest is a configure dependency, so editing it regenerates both on
# the next build. Files are rewritten only when their content changes.

# Channel values of the standard channels a manifest may import.
set(_EKM_STANDARD_CHANNELS "System=8;Application=9;Security=10")
set(_EKM_STANDARD_LEVELS "win:LogAlways=0;win:Critical=1;win:Error=2;win:Warning=3;win:Informational=4;win:Verbose=5")

function(_ekm_attribute element name out)
  if(element MATCHES " ${name}=\"([^\"]*)\"")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

function(_ekm_lookup table key out)
  foreach(pair IN LISTS table)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 value)
    if(name STREQUAL key)
      set(${out} "${value}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "Event manifest: unknown value '${key}'")
endfunction()

# The text of a "$(string.<id>)" reference, escaped for a C++ string literal.
function(_ekm_string_value manifest reference out)
  if(NOT reference MATCHES "^\\$\\(string\\.(.+)\\)$")
    message(FATAL_ERROR "Event manifest: '${reference}' is not a string reference")
  endif()
  _ekm_string_by_id("${manifest}" "${CMAKE_MATCH_1}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_ekm_string_by_id manifest id out)
  string(REPLACE "." "\\." pattern "${id}")
  if(NOT manifest MATCHES "<string id=\"${pattern}\" value=\"([^\"]*)\"")
    message(FATAL_ERROR "Event manifest: no string '${id}'")
  endif()
  set(value "${CMAKE_MATCH_1}")
  if(value MATCHES "[&;\\\\]")
    message(FATAL_ERROR "Event manifest: string '${id}' uses a character the generator does not translate")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(_ekm_write_if_changed path content)
  file(WRITE "${path}.new" "${content}")
  configure_file("${path}.new" "${path}" COPYONLY)
  file(REMOVE "${path}.new")
endfunction()

function(ekm_generate_event_resources manifestPath outputDir)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${manifestPath}" "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  file(READ "${manifestPath}" manifest)
  if(manifest MATCHES ";")
    message(FATAL_ERROR "Event manifest: semicolons are not supported")
  endif()

  if(NOT manifest MATCHES "<provider [^>]*>")
    message(FATAL_ERROR "Event manifest: no provider")
  endif()
  set(provider "${CMAKE_MATCH_0}")
  _ekm_attribute("${provider}" name providerName)
  _ekm_attribute("${provider}" guid guid)
  _ekm_attribute("${provider}" symbol providerSymbol)
  _ekm_attribute("${provider}" message providerMessageRef)
  _ekm_string_value("${manifest}" "${providerMessageRef}" providerMessage)
  string(LENGTH "${guid}" guidLength)
  if(NOT guidLength EQUAL 38)
    message(FATAL_ERROR "Event manifest: provider guid '${guid}' is not in braced form")
  endif()
  string(SUBSTRING "${guid}" 1 8 data1)
  string(SUBSTRING "${guid}" 10 4 data2)
  string(SUBSTRING "${guid}" 15 4 data3)
  set(data4 "")
  foreach(offset 20 22 25 27 29 31 33 35)
    string(SUBSTRING "${guid}" ${offset} 2 byte)
    list(APPEND data4 "0x${byte}")
  endforeach()
  string(REPLACE ";" ", " data4 "${data4}")

  # Channels in declaration order; the message compiler gives the first one keyword bit 63.
  string(REGEX MATCHALL "<(importChannel|channel) [^>]*>" channels "${manifest}")
  set(channelNames "")
  foreach(channel IN LISTS channels)
    _ekm_attribute("${channel}" chid chid)
    list(APPEND channelNames "${chid}")
  endforeach()

  set(descriptors "")
  set(messages "")
  string(REGEX MATCHALL "<event [^>]*>" events "${manifest}")
  foreach(event IN LISTS events)
    _ekm_attribute("${event}" symbol symbol)
    _ekm_attribute("${event}" value id)
    _ekm_attribute("${event}" version version)
    _ekm_attribute("${event}" channel channel)
    _ekm_attribute("${event}" level levelName)
    _ekm_attribute("${event}" template template)
    _ekm_attribute("${event}" message messageRef)
    _ekm_lookup("${_EKM_STANDARD_LEVELS}" "${levelName}" level)
    _ekm_lookup("${_EKM_STANDARD_CHANNELS}" "${channel}" channelValue)
    list(FIND channelNames "${channel}" channelIndex)
    if(channelIndex LESS 0)
      message(FATAL_ERROR "Event manifest: event ${id} names the undeclared channel ${channel}")
    endif()
    math(EXPR keyword "1 << (63 - ${channelIndex})" OUTPUT_FORMAT HEXADECIMAL)
    _ekm_string_value("${manifest}" "${messageRef}" text)
    set(dataField "")
    if(template)
      if(NOT manifest MATCHES "<template tid=\"${template}\">[ \r\n]*<data name=\"([^\"]*)\"")
        message(FATAL_ERROR "Event manifest: event ${id} names the undeclared template ${template}")
      endif()
      set(dataField "${CMAKE_MATCH_1}")
    endif()
    string(APPEND descriptors
      "const EVENT_DESCRIPTOR ${symbol} = {${id}, ${version}, ${channelValue}, ${level}, 0, 0, ${keyword}ULL};\n")
    string(APPEND messages "    {${id}, ${level}, \"${symbol}\", \"${dataField}\", \"${text}\\r\\n\"},\n")
  endforeach()

  _ekm_string_by_id("${manifest}" "channel.Application" channelText)
  _ekm_string_by_id("${manifest}" "level.Error" errorText)
  _ekm_string_by_id("${manifest}" "level.Informational" informationText)

  _ekm_write_if_changed("${outputDir}/FerrowKestromEventDescriptors.cpp"
"// Generated from resources/FerrowKestromEvent.man by resources/EventResources.cmake; edit the manifest.
#include \"FerrowKestromEvent.h\"

const GUID ${providerSymbol} = {0x${data1}, 0x${data2}, 0x${data3}, {${data4}}};

${descriptors}")

  _ekm_write_if_changed("${outputDir}/FerrowKestromEventMessages.h"
"// Generated from resources/FerrowKestromEvent.man by resources/EventResources.cmake; edit the manifest.
// The message table of the event provider ${providerName}: each event's text under its id, ending in
// CR LF as the message compiler stores it; %1 stands for the event's one data string.
#pragma once

#include <cstdint>

namespace FerrowKestromEventMessages {

struct EventMessage {
    uint16_t id;
    uint8_t level;
    const char* symbol;
    const char* dataField;  // empty for an event without data
    const char* text;
};

inline constexpr EventMessage events[] = {
${messages}};

struct LevelName {
    uint8_t level;
    const char* name;
};

inline constexpr LevelName levels[] = {{2, \"${errorText}\"}, {4, \"${informationText}\"}};

// The provider's GUID ${guid}, field by field as in the Windows GUID record.
struct ProviderGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
};

inline constexpr ProviderGuid providerGuid = {0x${data1}, 0x${data2}, 0x${data3}, {${data4}}};
inline constexpr const char* providerName = \"${providerName}\";
inline constexpr const char* providerDisplayName = \"${providerMessage}\";
inline constexpr const char* channelName = \"${channelText}\";

// The catalogue entry of an event id, or null.
inline const EventMessage* findEvent(uint16_t id)
{
    for (const EventMessage& event : events) {
        if (event.id == id) return &event;
    }
    return nullptr;
}

// The level's name, or null for a level the provider does not use.
inline const char* levelName(uint8_t level)
{
    for (const LevelName& entry : levels) {
        if (entry.level == level) return entry.name;
    }
    return nullptr;
}

}  // namespace FerrowKestromEventMessages
")
endfunction()
