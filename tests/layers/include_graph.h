// The folder-level include graph of a source tree: folder A depends on folder B
// when a file under A includes "B/...". Used to keep the folders layered.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fm::test {

// For each dependency between two folders, one include that makes it, for the message.
using FolderGraph = std::map<std::string, std::map<std::string, std::string>>;

inline FolderGraph folderIncludeGraph(const std::filesystem::path& srcRoot) {
    namespace fs = std::filesystem;
    static const std::regex include(R"re(^\s*#\s*include\s*"([A-Za-z0-9_]+)/[^"]+")re");
    FolderGraph graph;
    for (const auto& entry : fs::recursive_directory_iterator(srcRoot)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp"))
            continue;
        const fs::path relative = fs::relative(entry.path(), srcRoot);
        if (relative.begin() == relative.end() || std::next(relative.begin()) == relative.end())
            continue;  // a file directly in the root belongs to no folder
        const std::string folder = relative.begin()->string();
        std::ifstream in(entry.path());
        std::string line;
        std::smatch m;
        while (std::getline(in, line)) {
            if (!std::regex_search(line, m, include))
                continue;
            const std::string target = m[1];
            if (target != folder && fs::is_directory(srcRoot / target))
                graph[folder].emplace(target, relative.string() + " includes " +
                                                  line.substr(line.find('"')));
        }
    }
    return graph;
}

// Each group of folders that include one another round a cycle (a strongly connected
// group of more than one folder), as text: its folders, then every include between two of
// them, each of which must go for the group to come apart. Empty: the folders are layered.
inline std::vector<std::string> folderCycles(const FolderGraph& graph) {
    // Tarjan's algorithm; the graph has a dozen nodes, recursion is fine.
    std::map<std::string, int> index, low;
    std::vector<std::string> stack;
    std::set<std::string> onStack;
    std::vector<std::set<std::string>> groups;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        onStack.insert(v);
        if (const auto it = graph.find(v); it != graph.end()) {
            for (const auto& [w, why] : it->second) {
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (onStack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        }
        if (low[v] != index[v])
            return;
        std::set<std::string> group;
        std::string w;
        do {
            w = stack.back();
            stack.pop_back();
            onStack.erase(w);
            group.insert(w);
        } while (w != v);
        if (group.size() > 1)
            groups.push_back(group);
    };
    for (const auto& [v, _] : graph)
        if (!index.count(v))
            visit(v);

    std::vector<std::string> found;
    for (const auto& group : groups) {
        std::string text = "folders:";
        for (const auto& folder : group)
            text += " " + folder;
        text += "\n";
        for (const auto& from : group)
            if (const auto it = graph.find(from); it != graph.end())
                for (const auto& [to, why] : it->second)
                    if (group.count(to))
                        text += "  " + from + " -> " + to + "   (" + why + ")\n";
        found.push_back(text);
    }
    return found;
}

}  // namespace fm::test
