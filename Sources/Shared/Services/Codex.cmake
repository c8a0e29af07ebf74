# Codex provider library (sources in this folder)
add_library(MeterlarkCodex STATIC
  ${CMAKE_CURRENT_LIST_DIR}/../Models/UsageSnapshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UsageResponseDecoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodexUsageService.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodexCreditHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CodexUsageProvider.cpp
)
target_include_directories(MeterlarkCodex PUBLIC ${PROJECT_SOURCE_DIR}/Sources ${PROJECT_SOURCE_DIR}/Sources/Shared)
target_link_libraries(MeterlarkCodex PUBLIC MeterlarkModels MeterlarkPlatform MeterlarkSupport)
