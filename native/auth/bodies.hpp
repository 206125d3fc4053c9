#pragma once
// The JSON request bodies of the sign-in and account commands. They carry proofs and the
// recovery phrase, so they are written by hand into one buffer sized up front (no copies
// left behind by growth) and handed over as secret texts.
#include <string_view>

#include "app/wipe.hpp"

namespace quorlen::auth {

// "Quorlen on " and the system the program is built for.
std::string device_name();

app::SecretString json_body_desktop_sign_in(std::string_view device, std::string_view proof,
                                            std::string_view username);
app::SecretString json_body_seed_login(std::string_view device, std::string_view seed_phrase);
app::SecretString json_body_change_username(std::string_view new_proof, std::string_view proof,
                                            std::string_view username);
app::SecretString json_body_change_password(std::string_view current_proof,
                                            std::string_view new_proof);

}  // namespace quorlen::auth
