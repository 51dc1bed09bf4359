-- optional: a client works without this change; the workers' pages read more slowly until it is applied.
-- A worker's page may read only the products and operations his entries name: the server asks which
-- those are on every page, answered from this index alone.
create index if not exists smena_w_id_items on accounts_dep.smena (w_id, i_id, o_id);
insert into accounts_dep.tabel_schema (version, name) values (10, 'worker_pages') on conflict (version) do nothing;
