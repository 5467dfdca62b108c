# The fuzz targets and, for each, the sources the lane compiles with the fuzzer's
# coverage and the sanitizers (tests/fuzz/Lane.cmake); everything else they call comes
# from the main build's libraries. Read by the lane and by the main build's CTest
# tests (tests/fuzz/CMakeLists.txt).
set(QM_FUZZ_TARGETS
  command_facts_fuzz
  device_channel_frames_fuzz
  model_stream_fuzz
  json_readers_fuzz
  lrc_fuzz
  skill_front_matter_fuzz
  markdown_fuzz
  input_helper_messages_fuzz
  http_parser_fuzz
  stored_documents_fuzz)

set(QM_FUZZ_SOURCES_command_facts_fuzz app/services/shell/command_rules.cpp)
set(QM_FUZZ_SOURCES_device_channel_frames_fuzz
  app/services/device/channel/device_channel_frames.cpp foundation/values.cpp)
set(QM_FUZZ_SOURCES_model_stream_fuzz foundation/line_reader.cpp platform/backend/relay/chat_completions.cpp)
set(QM_FUZZ_SOURCES_json_readers_fuzz foundation/values.cpp)
set(QM_FUZZ_SOURCES_lrc_fuzz app/services/music/library/lyrics.cpp)
set(QM_FUZZ_SOURCES_skill_front_matter_fuzz
  app/services/skills/skill_scanner.cpp app/services/skills/skill_front_matter.cpp)
set(QM_FUZZ_LIBS_skill_front_matter_fuzz yaml-cpp)
set(QM_FUZZ_SOURCES_markdown_fuzz
  app/common/text/commonmark.cpp app/common/text/markdown_preview.cpp
  app/features/main/view/search_agent/text/agent_markdown.cpp)
set(QM_FUZZ_LIBS_markdown_fuzz cmark-gfm cmark-gfm-extensions)
# The input helper links nothing of the program's own.
set(QM_FUZZ_SOURCES_input_helper_messages_fuzz input_helper/helper_server.cpp)
set(QM_FUZZ_STANDALONE_input_helper_messages_fuzz ON)
set(QM_FUZZ_SOURCES_http_parser_fuzz platform/backend/server/http_server.cpp)
set(QM_FUZZ_SOURCES_stored_documents_fuzz
  platform/documents/document_values.cpp platform/documents/unsaved_writes.cpp)
