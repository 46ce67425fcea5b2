/*
 * The list is an X-macro: PF_WEBKIT_FUNCTIONS takes a macro X and applies it to each function name
 * in turn. The header expands it into one struct member per name, and WebKitLibrary.cpp expands it
 * into one dlsym lookup per name, so both stay in step from this single list. To call another
 * function through the loaded library, add one X(name) line, ending with a backslash unless it is
 * the last. The name must be a function declared by the GTK or WebKit headers included above,
 * since its type is taken from that declaration.
 */
#pragma once
// WebKitGTK's functions, with those of GTK, GDK, libsoup and JavaScriptCore the engine calls, found
// in the library when the web engine first needs them: a program that links the web view loads
// the web engine's libraries when it makes its first page, never at its start.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace pf {

// clang-format off
#define PF_WEBKIT_FUNCTIONS(X) \
    X(gdk_display_get_default) \
    X(gdk_display_get_default_seat) \
    X(gdk_event_free) \
    X(gdk_event_new) \
    X(gdk_event_set_device) \
    X(gdk_seat_get_pointer) \
    X(gdk_window_get_display) \
    X(gdk_window_get_type) \
    X(gtk_container_add) \
    X(gtk_clipboard_get_for_display) \
    X(gtk_container_get_type) \
    X(gtk_disable_setlocale) \
    X(gtk_init_check) \
    X(gtk_offscreen_window_get_surface) \
    X(gtk_offscreen_window_get_type) \
    X(gtk_offscreen_window_new) \
    X(gtk_widget_destroy) \
    X(gtk_widget_event) \
    X(gtk_widget_get_type) \
    X(gtk_widget_get_window) \
    X(gtk_widget_set_size_request) \
    X(gtk_widget_show_all) \
    X(gtk_window_get_type) \
    X(gtk_window_resize) \
    X(jsc_value_is_boolean) \
    X(jsc_value_is_number) \
    X(jsc_value_is_string) \
    X(jsc_value_to_boolean) \
    X(jsc_value_to_double) \
    X(jsc_value_to_string) \
    X(soup_cookie_free) \
    X(soup_cookie_get_domain) \
    X(soup_cookie_get_name) \
    X(soup_cookie_get_path) \
    X(soup_cookie_get_value) \
    X(soup_message_headers_append) \
    X(soup_message_headers_get_one) \
    X(soup_message_headers_iter_init) \
    X(soup_message_headers_iter_next) \
    X(soup_tld_get_base_domain) \
    X(webkit_authentication_request_authenticate) \
    X(webkit_color_chooser_request_cancel) \
    X(webkit_cookie_manager_delete_cookie) \
    X(webkit_cookie_manager_delete_cookie_finish) \
    X(webkit_cookie_manager_get_all_cookies) \
    X(webkit_cookie_manager_get_all_cookies_finish) \
    X(webkit_cookie_manager_set_persistent_storage) \
    X(webkit_download_cancel) \
    X(webkit_download_get_request) \
    X(webkit_download_get_web_view) \
    X(webkit_feature_get_category) \
    X(webkit_feature_get_identifier) \
    X(webkit_feature_list_get) \
    X(webkit_feature_list_get_length) \
    X(webkit_feature_list_unref) \
    X(webkit_file_chooser_request_cancel) \
    X(webkit_javascript_result_get_js_value) \
    X(webkit_memory_pressure_settings_free) \
    X(webkit_memory_pressure_settings_new) \
    X(webkit_memory_pressure_settings_set_conservative_threshold) \
    X(webkit_memory_pressure_settings_set_kill_threshold) \
    X(webkit_memory_pressure_settings_set_memory_limit) \
    X(webkit_memory_pressure_settings_set_poll_interval) \
    X(webkit_memory_pressure_settings_set_strict_threshold) \
    X(webkit_navigation_action_get_navigation_type) \
    X(webkit_navigation_action_get_request) \
    X(webkit_navigation_action_is_redirect) \
    X(webkit_navigation_action_is_user_gesture) \
    X(webkit_navigation_policy_decision_get_navigation_action) \
    X(webkit_navigation_policy_decision_get_type) \
    X(webkit_network_error_quark) \
    X(webkit_network_proxy_settings_free) \
    X(webkit_network_proxy_settings_new) \
    X(webkit_notification_close) \
    X(webkit_option_menu_activate_item) \
    X(webkit_option_menu_close) \
    X(webkit_option_menu_get_item) \
    X(webkit_option_menu_get_n_items) \
    X(webkit_option_menu_item_get_label) \
    X(webkit_option_menu_item_is_enabled) \
    X(webkit_option_menu_item_is_group_child) \
    X(webkit_option_menu_item_is_group_label) \
    X(webkit_option_menu_item_is_selected) \
    X(webkit_permission_request_deny) \
    X(webkit_permission_state_query_finish) \
    X(webkit_permission_state_query_get_name) \
    X(webkit_policy_decision_ignore) \
    X(webkit_policy_decision_use) \
    X(webkit_policy_error_quark) \
    X(webkit_response_policy_decision_get_response) \
    X(webkit_response_policy_decision_get_type) \
    X(webkit_response_policy_decision_is_mime_type_supported) \
    X(webkit_script_dialog_close) \
    X(webkit_script_dialog_confirm_set_confirmed) \
    X(webkit_script_dialog_get_dialog_type) \
    X(webkit_script_dialog_get_message) \
    X(webkit_script_dialog_prompt_get_default_text) \
    X(webkit_script_dialog_prompt_set_text) \
    X(webkit_script_dialog_ref) \
    X(webkit_script_dialog_unref) \
    X(webkit_security_manager_register_uri_scheme_as_secure) \
    X(webkit_settings_get_all_features) \
    X(webkit_settings_get_feature_enabled) \
    X(webkit_settings_new) \
    X(webkit_settings_set_feature_enabled) \
    X(webkit_settings_set_media_playback_requires_user_gesture) \
    X(webkit_uri_request_get_http_headers) \
    X(webkit_uri_request_get_http_method) \
    X(webkit_uri_request_get_uri) \
    X(webkit_uri_request_new) \
    X(webkit_uri_response_get_http_headers) \
    X(webkit_uri_scheme_request_finish_error) \
    X(webkit_uri_scheme_request_get_http_headers) \
    X(webkit_uri_scheme_request_get_http_method) \
    X(webkit_uri_scheme_request_get_uri) \
    X(webkit_uri_scheme_request_get_web_view) \
    X(webkit_user_content_manager_add_script) \
    X(webkit_user_content_manager_register_script_message_handler_in_world) \
    X(webkit_user_content_manager_remove_script) \
    X(webkit_user_content_manager_unregister_script_message_handler_in_world) \
    X(webkit_user_script_new_for_world) \
    X(webkit_user_script_unref) \
    X(webkit_web_context_allow_tls_certificate_for_host) \
    X(webkit_web_context_get_security_manager) \
    X(webkit_web_context_get_type) \
    X(webkit_web_context_get_website_data_manager) \
    X(webkit_web_context_register_uri_scheme) \
    X(webkit_web_context_set_cache_model) \
    X(webkit_web_view_can_go_back) \
    X(webkit_web_view_can_go_forward) \
    X(webkit_web_view_evaluate_javascript) \
    X(webkit_web_view_evaluate_javascript_finish) \
    X(webkit_web_view_execute_editing_command) \
    X(webkit_web_view_execute_editing_command_with_argument) \
    X(webkit_web_view_get_context) \
    X(webkit_web_view_get_is_web_process_responsive) \
    X(webkit_web_view_get_settings) \
    X(webkit_web_view_get_snapshot) \
    X(webkit_web_view_get_snapshot_finish) \
    X(webkit_web_view_get_title) \
    X(webkit_web_view_get_type) \
    X(webkit_web_view_get_uri) \
    X(webkit_web_view_get_user_content_manager) \
    X(webkit_web_view_go_back) \
    X(webkit_web_view_go_forward) \
    X(webkit_web_view_is_loading) \
    X(webkit_web_view_load_bytes) \
    X(webkit_web_view_load_html) \
    X(webkit_web_view_load_request) \
    X(webkit_web_view_reload) \
    X(webkit_web_view_set_background_color) \
    X(webkit_web_view_set_zoom_level) \
    X(webkit_web_view_stop_loading) \
    X(webkit_web_view_terminate_web_process) \
    X(webkit_website_data_get_name) \
    X(webkit_website_data_get_size) \
    X(webkit_website_data_unref) \
    X(webkit_website_data_manager_clear) \
    X(webkit_website_data_manager_clear_finish) \
    X(webkit_website_data_manager_fetch) \
    X(webkit_website_data_manager_fetch_finish) \
    X(webkit_website_data_manager_get_cookie_manager) \
    X(webkit_website_data_manager_get_type) \
    X(webkit_website_data_manager_new_ephemeral) \
    X(webkit_website_data_manager_remove) \
    X(webkit_website_data_manager_remove_finish) \
    X(webkit_website_data_manager_set_network_proxy_settings) \
    X(webkit_website_policies_new_with_policies)
// clang-format on

struct WebKitLibrary {
// Each entry becomes a pointer member with the exact type of the global C function and the same
// name. For example, X(gtk_widget_destroy) becomes decltype(&::gtk_widget_destroy)
// gtk_widget_destroy, a void (*)(GtkWidget*). The :: qualifier takes the type from the global
// declaration rather than from the member being declared in namespace pf. A name that no included
// header declares therefore fails to compile here, not when the library loads.
#define PF_WEBKIT_MEMBER(name) decltype(&::name) name;
    // The members follow the list's order and start null through the value-initialised
    // WebKitLibrary in load(). That function aborts as soon as one lookup returns null, so every
    // member of the object that functions() returns is set. functions() keeps it in a
    // function-local static, so the library is opened once, at the first call, and the same table
    // is returned from then on. The #undef below keeps the helper macro from reaching the files
    // that include this header.
    PF_WEBKIT_FUNCTIONS(PF_WEBKIT_MEMBER)
#undef PF_WEBKIT_MEMBER

    // The functions, the library loaded at the first call; a library that cannot be loaded or
    // lacks one of them ends the program with the reason.
    static const WebKitLibrary& functions();
};

} // namespace pf
