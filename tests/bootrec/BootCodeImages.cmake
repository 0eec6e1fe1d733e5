# The image test hashes the embedded boot code with the system's SHA-256.
target_link_libraries(bootrec_tests PRIVATE bcrypt)

# The embedding step refuses a boot-code file whose SHA-256 is not the published one.
add_test(NAME bootrec_embed_rejects_damaged
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/embed-rejects-damaged.sh ${CMAKE_SOURCE_DIR}/bootrec ${CMAKE_COMMAND})
set_tests_properties(bootrec_embed_rejects_damaged PROPERTIES TIMEOUT 60)
