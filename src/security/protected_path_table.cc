#include "security/protected_path_table.h"

namespace nurlo::ProtectedPathTable {

namespace {

using enum Reason;

// The file tools act on the machine they run on, so each place that does a
// job here is listed in its Linux and its Mac form alike. A folder covers all
// it holds: a browser profile's cookies and saved passwords, a client's
// credentials and the hooks it runs.
constexpr Entry kEntries[] = {
    // This server's own state, the common keys and tokens, the main start-up
    // files of zsh, bash and fish, and the Mac's keychains, cookies and
    // personal stores.
    {".nurlo", ownState},
    {".ssh", credentials},
    {".gnupg", credentials},
    {".aws", credentials},
    {".config/gh", credentials},
    {".netrc", credentials},
    {".npmrc", credentials},
    {"Library/LaunchAgents", startUp},
    {".zshrc", startUp},
    {".zshenv", startUp},
    {".zprofile", startUp},
    {".bash_profile", startUp},
    {".bashrc", startUp},
    {".profile", startUp},
    {".config/fish", startUp},
    {".git-credentials", credentials},
    {".kube", credentials},
    {".docker/config.json", credentials},
    {".config/gcloud", credentials},
    {"Library/Keychains", systemSecrets},
    {"Library/Cookies", systemSecrets},
    {"Library/Application Support/AddressBook", unnamed},
    {"Library/Application Support/CallHistoryDB", unnamed},
    {"Library/Messages", unnamed},
    {"Library/Mail", unnamed},
    {"Library/Application Support/com.apple.TCC", unnamed},

    // Every start-up file of the shells the Shell guard knows: zsh (and the
    // compiled .zwc form it prefers when newer, and the completion dump
    // compinit sources), bash, ksh and mksh, yash, csh and tcsh, fish.
    {".zlogin", startUp},
    {".zlogout", startUp},
    {".zshenv.zwc", startUp},
    {".zprofile.zwc", startUp},
    {".zshrc.zwc", startUp},
    {".zlogin.zwc", startUp},
    {".zlogout.zwc", startUp},
    {".zcompdump", startUp},
    {".bash_login", startUp},
    {".bash_logout", startUp},
    {".bash_aliases", startUp},
    {".kshrc", startUp},
    {".mkshrc", startUp},
    {".yashrc", startUp},
    {".yash_profile", startUp},
    {".cshrc", startUp},
    {".tcshrc", startUp},
    {".login", startUp},
    {".logout", startUp},
    {".cshdirs", startUp},
    {".local/share/fish", startUp},

    // A Linux desktop's session: autostart entries, user services and
    // timers, the session's environment, the X session scripts; the Mac's
    // login items.
    {".config/autostart", startUp},
    {".config/autostart-scripts", startUp},
    {".config/plasma-workspace/env", startUp},
    {".config/plasma-workspace/shutdown", startUp},
    {".config/systemd", startUp},
    {".local/share/systemd", startUp},
    {".config/environment.d", startUp},
    {".pam_environment", startUp},
    {".xprofile", startUp},
    {".xinitrc", startUp},
    {".xserverrc", startUp},
    {".xsession", startUp},
    {".xsessionrc", startUp},
    {".xinputrc", startUp},
    {".Xclients", startUp},
    {".gnomerc", startUp},
    {"Library/Application Support/com.apple.backgroundtaskmanagementagent", startUp},

    // Programs other applications start: Docker's command plug-ins, git's
    // hooks, pagers and helpers, and the MCP clients' server entries (which
    // the app's Clients tab writes itself, not through the file tools).
    {".docker/cli-plugins", runsPrograms},
    {".gitconfig", runsPrograms},
    {".config/git", credentials},
    {".cursor/mcp.json", runsPrograms},
    {".codex", credentials},
    {".claude", credentials},
    {".claude.json", runsPrograms},
    {"Library/Application Support/Claude/claude_desktop_config.json", runsPrograms},
    {".config/Claude/claude_desktop_config.json", runsPrograms},
    {".openclaw/openclaw.json", runsPrograms},
    // The one folder on PATH (Debian's .profile puts it there) that is not
    // hidden: a program put there runs in place of a system command of the
    // same name. The hidden ones, ~/.local/bin among them, are asked about.
    {"bin", runsPrograms},
    // Node looks for packages in every node_modules folder above a project,
    // so what is put here is loaded by every project below the home folder.
    {"node_modules", runsPrograms},

    // Credentials of databases, clouds, package registries and secret stores.
    {".pgpass", credentials},
    {".my.cnf", credentials},
    {".mylogin.cnf", credentials},
    {".azure", credentials},
    {".vault-token", credentials},
    {".pypirc", credentials},
    {".cargo/credentials", credentials},
    {".cargo/credentials.toml", credentials},
    {".gem/credentials", credentials},
    {".m2/settings.xml", credentials},
    {".m2/settings-security.xml", credentials},
    {".gradle/gradle.properties", credentials},
    {".config/rclone", credentials},
    {".terraform.d/credentials.tfrc.json", credentials},
    {".config/hub", credentials},
    {".config/doctl", credentials},
    {".config/op", credentials},
    {".config/sops", credentials},
    {".s3cfg", credentials},
    {".boto", credentials},
    {".oci", credentials},
    {".dockercfg", credentials},
    {".subversion/auth", credentials},
    {".password-store", credentials},
    {".local/share/keyrings", credentials},
    {".local/share/kwalletd", credentials},
    {".pki", credentials},

    // Browser and mail profiles: cookies, saved passwords and their keys.
    {".mozilla", credentials},
    {".thunderbird", credentials},
    {"snap/firefox/common/.mozilla", credentials},
    {".var/app/org.mozilla.firefox", credentials},
    {".config/google-chrome", credentials},
    {".config/google-chrome-beta", credentials},
    {".config/google-chrome-unstable", credentials},
    {".config/chromium", credentials},
    {"snap/chromium/common/chromium", credentials},
    {".var/app/com.google.Chrome", credentials},
    {".var/app/org.chromium.Chromium", credentials},
    {".config/BraveSoftware", credentials},
    {".config/microsoft-edge", credentials},
    {".config/vivaldi", credentials},
    {"Library/Application Support/Firefox", credentials},
    {"Library/Thunderbird", credentials},
    {"Library/Application Support/Google/Chrome", credentials},
    {"Library/Application Support/Chromium", credentials},
    {"Library/Application Support/BraveSoftware", credentials},
    {"Library/Application Support/Microsoft Edge", credentials},
    {"Library/Containers/com.apple.Safari/Data/Library/Cookies", systemSecrets},
    {"Library/HTTPStorages", systemSecrets},

    // The system's own folders.
    {"/etc", unnamed},
    {"/private/etc", unnamed},
    {"/System", unnamed},
    {"/usr/bin", unnamed},
    {"/usr/sbin", unnamed},
    {"/bin", unnamed},
    {"/sbin", unnamed},
    {"/var/root", unnamed},
    {"/private/var/db", unnamed},
    {"/Library/Keychains", systemSecrets},
};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace nurlo::ProtectedPathTable
