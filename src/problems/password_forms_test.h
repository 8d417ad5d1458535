/*
 * Holds a fixed table of sample messages, each paired with the masked text expected for it and the
 * fragments that must not survive masking. The rows follow the branches of `mask_message`: the
 * tosser's whole form, the cut after the first password word, and messages with nothing after that
 * word. One function builds the table on first use and hands out the same read-only rows after
 * that.
 */
#ifndef VORLEN_PROBLEMS_PASSWORD_FORMS_TEST_H_
#define VORLEN_PROBLEMS_PASSWORD_FORMS_TEST_H_

// The forms of password lines that the tests put through the masking and
// through every output of a run: the tosser's own form with every kind of
// text in its quotes, the same form broken, and the shapes other tools use.

#include <string>
#include <vector>

namespace vorlen::testing {

// A problem line's message that speaks of a password, and how its kind
// shows it: `secrets` are the texts that no output may show.
struct PasswordForm {
  const char* name;
  // Compared exactly with "SQSH", so it decides the result: the same well-formed message gives
  // "got=`*', expected=`*'" for SQSH but "Bad pwd *" for TICK.
  std::string tool;
  // Only the message part, without stamp or tool column. It may be longer than `kMessageLongest`,
  // since the masking cuts it first.
  std::string message;
  // The exact masked text, including parts that stay: digits before the password word become "#",
  // and " *" is added only if something follows that word.
  std::string kind;
  // Fragments rather than whole passwords, so a partial leak shows too. Left empty where there is
  // nothing to hide, as an empty string would be found in any output.
  std::vector<std::string> secrets;
};

inline const std::vector<PasswordForm>& password_forms() {
  // The last row has 24 + 220 + 20 = 264 characters. Cut to 254, it ends in "', expecte" without a
  // closing apostrophe, so the tosser's form fails and everything after "pwd" is dropped.
  static const std::vector<PasswordForm> forms = {
      {"the tosser's form",
       "SQSH",
       "Bad pwd in packet: got=`topsecret', expected=`alsosecret'",
       "Bad pwd in packet: got=`*', expected=`*'",
       {"topsecret", "alsosecret"}},
      {"empty passwords",
       "SQSH",
       "Bad pwd in packet: got=`', expected=`'",
       "Bad pwd in packet: got=`*', expected=`*'",
       {}},
      {"an apostrophe inside",
       "SQSH",
       "Bad pwd in packet: got=`kwyjibo'flurb', expected=`snark'boo'jum'",
       "Bad pwd in packet: got=`*', expected=`*'",
       {"kwyjibo", "flurb", "snark", "boo'jum"}},
      {"quotes and blanks inside",
       "SQSH",
       "Bad pwd in packet: got=`plugh `xyzzy\" frotz', expected=`', "
       "expected=`grue'",
       "Bad pwd in packet: got=`*', expected=`*'",
       {"plugh", "xyzzy", "frotz", "grue"}},
      {"no closing quote",
       "SQSH",
       "Bad pwd in packet: got=`topsecret, expected=`alsosecret",
       "Bad pwd *",
       {"topsecret", "alsosecret"}},
      {"text after the form",
       "SQSH",
       "Bad pwd in packet: got=`topsecret', expected=`alsosecret' again",
       "Bad pwd *",
       {"topsecret", "alsosecret"}},
      {"the form from another tool",
       "TICK",
       "Bad pwd in packet: got=`topsecret', expected=`alsosecret'",
       "Bad pwd *",
       {"topsecret", "alsosecret"}},
      {"unquoted got=",
       "SQSH",
       "Session refused: got=topsecret",
       "Session refused: got *",
       {"topsecret"}},
      {"double quotes",
       "NEF",
       "Password \"topsecret\" refused",
       "Password *",
       {"topsecret"}},
      {"apostrophes",
       "TICK",
       "Bad password 'topsecret' for 2:5020/1",
       "Bad password *",
       {"topsecret"}},
      {"got and expected, unquoted",
       "SQSH",
       "Password mismatch: got topsecret expected alsosecret",
       "Password *",
       {"topsecret", "alsosecret"}},
      {"bad password x",
       "SQSH",
       "bad password topsecret",
       "bad password *",
       {"topsecret"}},
      {"upper case",
       "SQPV",
       "BAD PASSWD TOPSECRET",
       "BAD PASSWD *",
       {"TOPSECRET"}},
      {"mixed case",
       "NEF",
       "Wrong PwD=topsecret",
       "Wrong PwD *",
       {"topsecret"}},
      {"the word last",
       "TICK",
       "Sysop changed the password",
       "Sysop changed the password",
       {}},
      {"a colon", "SQSH", "pwd:topsecret", "pwd *", {"topsecret"}},
      {"digits after the word",
       "SQSH",
       "passwd987654 mysecret",
       "passwd *",
       {"987654", "mysecret"}},
      {"expected first",
       "SQSH",
       "Expected `alsosecret', got `topsecret'",
       "Expected *",
       {"topsecret", "alsosecret"}},
      {"a digit word before",
       "TICK",
       "Link 2:5020/1 pwd=topsecret",
       "Link #:#/# pwd *",
       {"topsecret"}},
      {"the word inside a quote",
       "SQSH",
       "File `x got=topsecret' not sent",
       "File `x got *",
       {"topsecret"}},
      {"control bytes in it",
       "SQSH",
       "got=\x1b[2Jtopsecret\x07",
       "got *",
       {"topsecret", "\x1b"}},
      {"a known form naming a password",
       "SQSH",
       "Can't open /etc/passwd.topsecret",
       "Can't open /etc/passwd *",
       {"topsecret"}},
      {"the line cut at the piece",
       "SQSH",
       "Bad pwd in packet: got=`" + std::string(220, 'q') +
           "', expected=`hunter'",
       "Bad pwd *",
       {"qqq", "hunter"}},
  };
  // The table lives until static destruction, so callers may keep references to its rows.
  return forms;
}

}  // namespace vorlen::testing

#endif  // VORLEN_PROBLEMS_PASSWORD_FORMS_TEST_H_
