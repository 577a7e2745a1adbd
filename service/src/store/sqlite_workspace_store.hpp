#pragma once

#include "store/ids.hpp"
#include "store/pool.hpp"
#include "store/workspace_store.hpp"

#include <memory>

namespace penwold::store {

// The workspace schema, versions 1 to 99 (accounts use 100 and up).
std::vector<Migration> workspace_migrations();

class SqliteWorkspaceStore final : public WorkspaceStore {
public:
    SqliteWorkspaceStore(std::shared_ptr<Pool> pool, Clock clock);

    std::vector<ProjectRecord> projects(const std::string& owner_id,
                                        const std::optional<std::string>& project_id) override;
    std::string create_project(const NewProject& project) override;
    std::optional<std::string> user_settings(const std::string& owner_id) override;

private:
    std::shared_ptr<Pool> pool_;
    Clock clock_;
};

} // namespace penwold::store
