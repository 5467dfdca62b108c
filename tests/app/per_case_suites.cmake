# The suites of tests/app whose cases each need a process of their own: a case
# leaves behind what the next one reads (files under the test's home, a remembered
# folder, a singleton's state), so they fail one after another in one process
# (qm_add_test_suites in cmake/Targets.cmake). A suite comes off this list when its
# fixture starts each case afresh. Used by qm_app_tests and the sanitizer lane's
# qm_agent_tests.
set(QM_APP_PER_CASE_SUITES
  AttachmentLibraryTest
  DesktopJournalPageTest
  DictationToggleTest
  HomeQuestionsTest
  ModelChoiceTest
  PlayerTest
  VideosHomeTest
  WatchJournalTest
)
